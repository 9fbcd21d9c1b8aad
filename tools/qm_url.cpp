// qm-url: parse URLs with the shell's WHATWG URL parser and print what the URL API shows.
//
//   qm-url INPUT [BASE]   one URL; exit status 1 when it (or BASE) does not parse
//   qm-url                JSON lines on standard input: {"input": TEXT, "base": TEXT or null}
//
// Each result is one JSON object with href, origin, protocol, username, password, host,
// hostname, port, pathname, search and hash, or {"failure":true}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "port/linux/services/icu_uts46.h"
#include "url/json_escapes.h"
#include "url/url.h"

namespace {

using Json = nlohmann::ordered_json;

Json describe(const qm::Result<qm::url::Url>& parsed) {
    if (!parsed) return Json{{"failure", true}};
    const qm::url::Url& u = parsed.value();
    return Json{{"href", u.href()},         {"origin", u.origin()},   {"protocol", u.protocol()},
                {"username", u.username},   {"password", u.password}, {"host", u.host_with_port()},
                {"hostname", u.hostname()}, {"port", u.port_text()},  {"pathname", u.pathname()},
                {"search", u.search()},     {"hash", u.hash()}};
}

qm::Result<qm::url::Url> parse(const std::string& input, const std::optional<std::string>& base) {
    return base ? qm::url::parse(input, *base) : qm::url::parse(input);
}

void print(const Json& result) {
    std::cout << result.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

// One request line: its input and base, or why the line is not one.
qm::Result<std::pair<std::string, std::optional<std::string>>> read_request(const std::string& line) {
    const Json request = Json::parse(qm::url::replace_lone_surrogate_escapes(line), nullptr, false);
    if (request.is_discarded() || !request.is_object()) return qm::fail("not a JSON object");
    const auto input = request.find("input");
    if (input == request.end() || !input->is_string()) return qm::fail("\"input\" must be a string");
    const auto base = request.find("base");
    if (base == request.end() || base->is_null()) return std::pair{input->get<std::string>(), std::optional<std::string>()};
    if (!base->is_string()) return qm::fail("\"base\" must be a string or null");
    return std::pair{input->get<std::string>(), std::optional(base->get<std::string>())};
}

int run_lines() {
    std::string line;
    for (long number = 1; std::getline(std::cin, line); ++number) {
        const auto request = read_request(line);
        if (!request) {
            std::cerr << "qm-url: line " << number << ": " << request.error() << '\n';
            print(Json{{"failure", true}});
            continue;
        }
        print(describe(parse(request->first, request->second)));
    }
    std::cout.flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // International domain names as the Linux program converts them.
    qm::url::idna::use_engine(&qm::platform::linux_desktop::linked_icu());
    if (argc > 3) {
        std::cerr << "usage: qm-url INPUT [BASE]\n       qm-url < JSON-LINES\n";
        return 2;
    }
    if (argc == 1) return run_lines();
    const auto parsed = parse(argv[1], argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt);
    print(describe(parsed));
    if (!parsed) std::cerr << "qm-url: " << parsed.error() << '\n';
    return parsed ? 0 : 1;
}
