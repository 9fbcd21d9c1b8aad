// The page-to-host channel, the same for every backend: the page side is bridge/ipc.js
// (window.__qmIpc), the host side is here. A backend only carries the texts.
//
// Request text: {"id":N,"cmd":"<command>","args":{…}}; reply text: {"id":N,"ok":true} or
// {"id":N,"ok":false,"error":"<text>"}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/shell.h"

namespace qm::shell::ipc {

struct Request {
    std::uint64_t id = 0;
    std::string command;
    std::string args_json;   // the "args" member as JSON text
};

// Nothing when the text is not a request (not JSON, no whole positive id, no string command).
std::optional<Request> parse_request(std::string_view text);
std::string reply_text(std::uint64_t id, const Status& outcome);

// One page message on the host: the call goes to the handler with the window and the URL of
// its top-level page at the time of the call. Nothing when the text is not a request, since
// no reply can be addressed.
std::optional<std::string> answer(const IpcHandler& handler, Window* window, const std::string& page_url,
                                  std::string_view request_text);

// The installer of the page-side entry point (bridge/ipc.js), an expression.
std::string_view page_installer();
// The document-start script of a backend whose transport is postMessage: in the top frame only,
// it installs the entry point over window.chrome.webview's postMessage and message event.
std::string postmessage_bootstrap();

}  // namespace qm::shell::ipc
