#include "shell/ipc_protocol.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "page/ipc_shim.h"

namespace qm::shell::ipc {

namespace {

using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Ids are counted from 1 by the page; anything that is not a whole number in that range is no id.
std::optional<std::uint64_t> read_id(const json& value) {
    if (value.is_number_unsigned()) {
        const auto id = value.get<std::uint64_t>();
        return id > 0 ? std::optional(id) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto id = value.get<std::int64_t>();
        return id > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(id)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double id = value.get<double>();
        if (id >= 1 && id <= 9007199254740992.0 && std::trunc(id) == id) return static_cast<std::uint64_t>(id);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Request> parse_request(std::string_view text) {
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return std::nullopt;
    const auto id = root.find("id");
    const auto cmd = root.find("cmd");
    if (id == root.end() || cmd == root.end() || !cmd->is_string()) return std::nullopt;
    const auto number = read_id(*id);
    if (!number) return std::nullopt;
    Request request;
    request.id = *number;
    request.command = cmd->get<std::string>();
    const auto args = root.find("args");
    request.args_json = args == root.end() ? "{}" : dump(*args);
    return request;
}

std::string reply_text(std::uint64_t id, const Status& outcome) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["id"] = id;
    reply["ok"] = outcome.ok();
    if (!outcome.ok()) reply["error"] = outcome.error();
    return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> answer(const IpcHandler& handler, Window* window, const std::string& page_url,
                                  std::string_view request_text) {
    const auto request = parse_request(request_text);
    if (!request) return std::nullopt;
    const Status outcome = handler ? handler(IpcCall{window, page_url, request->command, request->args_json})
                                   : Status(fail("no command handler"));
    return reply_text(request->id, outcome);
}

std::string_view page_installer() { return page::kIpcShim; }

std::string postmessage_bootstrap() {
    constexpr std::string_view kMarker = "/*__QM_IPC__*/";
    std::string script(page::kIpcPostMessage);
    if (const auto at = script.find(kMarker); at != std::string::npos) script.replace(at, kMarker.size(), page::kIpcShim);
    return script;
}

}  // namespace qm::shell::ipc
