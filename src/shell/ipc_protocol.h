// The page-to-host channel, the same for every backend: the page side is bridge/ipc.js
// (window.__qmIpc), the host side is here. A backend only carries the texts.
//
// Request text: {"id":N,"cmd":"<command>","args":{…}}; reply text: {"id":N,"ok":true} or
// {"id":N,"ok":false,"error":"<text>"}.
//
// Every request whose id can be read gets a reply. The text is read with a depth limit (a deeply
// nested text costs neither stack nor a crash), a lone UTF-16 surrogate escape (JSON.stringify
// writes one for a string cut inside a surrogate pair) reads as U+FFFD, and the arguments reach
// the handler as text, which the command reads only after its permission is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/shell.h"

namespace qm::shell::ipc {

// The deepest nesting a request may have, the request object itself counting as one level
// (its arguments are a flat record).
inline constexpr std::size_t kMaxRequestDepth = 64;

struct Request {
    std::uint64_t id = 0;
    std::string command;
    std::string args_json;   // the "args" member as JSON text
};

// A page message as the host reads it: its id when one can be read (a whole number from 1 in the
// "id" member of the top-level object), and the request, or why the text is none (not JSON,
// nested too deeply, no string command).
struct ParsedRequest {
    std::optional<std::uint64_t> id;
    Result<Request> request = fail("not a request");
};
ParsedRequest parse_request(std::string_view text);
std::string reply_text(std::uint64_t id, const Status& outcome);

// One page message on the host: the call goes to the handler with the window and the URL of
// its top-level page at the time of the call. A text with a readable id that is no request gets
// a failure reply; nothing when no id can be read, since no reply can be addressed.
std::optional<std::string> answer(const IpcHandler& handler, Window* window, const std::string& page_url,
                                  std::string_view request_text);

// The installer of the page-side entry point (bridge/ipc.js), an expression.
std::string_view page_installer();
// The document-start script of a backend whose transport is postMessage: in the top frame only,
// it installs the entry point over window.chrome.webview's postMessage and message event.
std::string postmessage_bootstrap();

// A document-start script that runs in the top frame only, for engines that run such scripts in
// every frame (WebView2): the script becomes the body of a function that only the top frame calls,
// with the window as `this`. Its top-level declarations are therefore its own, not globals.
std::string top_frame_script(std::string_view script);

}  // namespace qm::shell::ipc
