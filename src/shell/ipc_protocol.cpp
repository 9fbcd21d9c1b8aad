#include "shell/ipc_protocol.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/utf8.h"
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

// The UTF-16 code unit of the escape "\uXXXX" at text[at], if there is one.
std::optional<char16_t> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<char16_t>(unit);
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The request text as the JSON reader accepts it: every ill-formed UTF-8 sequence, and every
// escape of a lone surrogate (a high half not followed by the escape of a low half, or a low half
// alone), becomes U+FFFD. The replacement escape has the same six characters.
std::string readable_text(std::string_view request_text) {
    std::string text = utf8_lossy(request_text);
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
        } else if (c == '"') {
            in_string = false;
        } else if (c == '\\') {
            const auto unit = escaped_unit(text, i);
            const auto next = escaped_unit(text, i + 6);
            if (!unit) {
                ++i;   // the escaped character ("\"", "\\", ...) is no string end
            } else if (is_high_surrogate(*unit) && next && is_low_surrogate(*next)) {
                i += 11;   // a whole pair
            } else {
                if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) text.replace(i, 6, "\\ufffd");
                i += 5;
            }
        }
    }
    return text;
}

// Builds the value of a request text, nested at most kMaxRequestDepth levels deep, without
// recursion. Deeper values are counted, not built, and the reading goes on, so that an id that
// follows them can still be read.
class BoundedReader {
public:
    json root;
    bool too_deep = false;

    bool null() { return value(json(nullptr)); }
    bool boolean(bool v) { return value(json(v)); }
    bool number_integer(json::number_integer_t v) { return value(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(json(v)); }
    bool string(json::string_t& v) { return value(json(std::move(v))); }
    bool binary(json::binary_t&) { return value(json(nullptr)); }   // never in JSON text
    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        if (skipped_ == 0) member_ = &(*open_.back())[name];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    bool value(json&& v) {
        if (skipped_ == 0) place(std::move(v));
        return true;
    }
    // Puts a value where the text has it; the containers being built stay where they are.
    json* place(json&& v) {
        if (open_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *member_ = std::move(v);
        return member_;
    }
    bool open(json::value_t type) {
        if (skipped_ > 0 || open_.size() >= kMaxRequestDepth) {
            too_deep = true;
            ++skipped_;
        } else {
            open_.push_back(place(json(type)));
        }
        return true;
    }
    bool close() {
        if (skipped_ > 0) {
            --skipped_;
        } else {
            open_.pop_back();
        }
        return true;
    }

    std::vector<json*> open_;     // the containers being built, outermost first
    json* member_ = nullptr;      // the member of the innermost object whose value comes next
    std::size_t skipped_ = 0;     // levels open beyond the limit
};

}  // namespace

ParsedRequest parse_request(std::string_view text) {
    BoundedReader reader;
    const bool whole = json::sax_parse(readable_text(text), &reader);
    ParsedRequest parsed;
    const json& root = reader.root;
    if (!root.is_object()) return parsed;
    // The id is read from whatever came before a fault, so that the fault can be answered.
    if (const auto id = root.find("id"); id != root.end()) parsed.id = read_id(*id);
    if (!parsed.id) return parsed;
    if (reader.too_deep) {
        parsed.request = fail("the request is nested more than " + std::to_string(kMaxRequestDepth) + " levels deep");
        return parsed;
    }
    if (!whole) {
        parsed.request = fail("the request is not valid JSON");
        return parsed;
    }
    const auto cmd = root.find("cmd");
    if (cmd == root.end() || !cmd->is_string()) {
        parsed.request = fail("the request names no command");
        return parsed;
    }
    const auto args = root.find("args");
    parsed.request = Request{*parsed.id, cmd->get<std::string>(), args == root.end() ? "{}" : dump(*args)};
    return parsed;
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
    const ParsedRequest parsed = parse_request(request_text);
    if (!parsed.id) return std::nullopt;
    if (!parsed.request) return reply_text(*parsed.id, fail(parsed.request.error()));
    const Request& request = *parsed.request;
    const Status outcome = handler ? handler(IpcCall{window, page_url, request.command, request.args_json})
                                   : Status(fail("no command handler"));
    return reply_text(request.id, outcome);
}

std::string_view page_installer() { return page::kIpcShim; }

std::string postmessage_bootstrap() {
    constexpr std::string_view kMarker = "/*__QM_IPC__*/";
    std::string script(page::kIpcPostMessage);
    if (const auto at = script.find(kMarker); at != std::string::npos) script.replace(at, kMarker.size(), page::kIpcShim);
    return script;
}

std::string top_frame_script(std::string_view script) {
    // The line breaks keep a last line comment of the script from swallowing the closing text.
    return "if (window === window.top) (function () {\n" + std::string(script) + "\n}).call(window);\n";
}

}  // namespace qm::shell::ipc
