// The URL parser against the web-platform-tests data: every case, every component.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "url/idna.h"
#include "url/json_escapes.h"
#include "url/url.h"

namespace {

using nlohmann::json;

// Cases this build cannot pass, each with the reason. The test fails if one of
// them passes (so the list stays true) or if any case not listed fails.
struct KnownFailure {
    // File, input and base together name one case; the base is an optional, since the data uses
    // null for no base.
    const char* file;
    const char* input;
    std::optional<const char*> base;  // nullopt: the case has a null base
    const char* reason;
};
// Each entry must fail on this build; run_file reports any entry whose case passes.
const KnownFailure kKnownFailures[] = {
    {"toascii.json", "1.\u064A", std::nullopt,
     "ICU (72 on Linux, and the 62 from NuGet that serves the tests under Wine) holds every ASCII label before a right-to-left label to the Bidi rule, so the label \"1\" "
     "(starting with a digit) fails it; the data allows an LDH label starting with a digit before "
     "any right-to-left label, as RFC 5893 does"},
};

// A linear search; a match needs the same file, input and base, and an absent base matches only a
// case with no base.
const KnownFailure* find_known_failure(const std::string& file, const std::string& input,
                                       const std::optional<std::string>& base) {
    for (const KnownFailure& k : kKnownFailures) {
        // Puts the entry's base in the caller's optional<string> form, so == compares nullopt and
        // strings alike.
        const std::optional<std::string> known_base = k.base ? std::optional<std::string>(*k.base) : std::nullopt;
        if (file == k.file && input == k.input && base == known_base) return &k;
    }
    return nullptr;
}

// On a missing file the failure is recorded and an empty array returned, so run_file also reports
// that the file holds no cases.
json load(const std::string& name) {
    const std::string path = std::string(QM_TESTDATA_DIR) + "/wpt-url/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return json::array();
    }
    std::stringstream text;
    text << in.rdbuf();
    // Some inputs hold lone surrogate escapes, which a strict JSON reader refuses.
    return json::parse(qm::url::replace_lone_surrogate_escapes(text.str()));
}

// Writes the text as a JSON string with non-ASCII escaped and ill-formed UTF-8 replaced instead of
// throwing, so any result can be printed in a note.
std::string quoted(const std::string& s) { return json(s).dump(-1, ' ', true, json::error_handler_t::replace); }

// Compares one getter with the expected member; appends a note on a mismatch.
void expect_member(std::string& problems, const json& expected, const char* member, const std::string& actual) {
    // A member the case does not list is not checked; the note gives the member with both values.
    if (expected.contains(member) && expected[member] != actual)
        problems += std::string(" ") + member + "=" + quoted(actual) + " (expected " + quoted(expected[member]) + ")";
}

// An empty text when the case passes, else what went wrong.
std::string check_parse_case(const json& c) {
    const std::string input = c["input"];
    const auto parsed = c["base"].is_null() ? qm::url::parse(input) : qm::url::parse(input, c["base"].get<std::string>());
    // For an expected failure the case passes only if the parse fails; the error text is not
    // compared.
    if (c.value("failure", false)) return parsed ? " parsed as " + quoted(parsed->href()) + ", expected failure" : "";
    if (!parsed) return " failed (" + parsed.error() + "), expected " + quoted(c["href"]);
    const qm::url::Url& u = parsed.value();
    std::string problems;
    expect_member(problems, c, "href", u.href());
    expect_member(problems, c, "origin", u.origin());
    expect_member(problems, c, "protocol", u.protocol());
    expect_member(problems, c, "username", u.username);
    expect_member(problems, c, "password", u.password);
    // The data's "host" is the hostname with its port, so it is compared with host_with_port().
    expect_member(problems, c, "host", u.host_with_port());
    expect_member(problems, c, "hostname", u.hostname());
    expect_member(problems, c, "port", u.port_text());
    expect_member(problems, c, "pathname", u.pathname());
    expect_member(problems, c, "search", u.search());
    expect_member(problems, c, "hash", u.hash());
    return problems;
}

// As the WPT harness does: the input as the host of "https://INPUT/x"; domain_to_ascii must agree.
std::string check_toascii_case(const json& c) {
    const std::string input = c["input"];
    // The input is parsed as a URL host, so it goes through the same host steps as any URL;
    // domain_to_ascii must give the same answer.
    const auto parsed = qm::url::parse("https://" + input + "/x");
    const auto direct = qm::url::domain_to_ascii(input);
    std::string problems;
    // A null output means both routes must fail; each one that succeeds adds its own note.
    if (c["output"].is_null()) {
        if (parsed) problems += " parsed with host " + quoted(parsed->hostname()) + ", expected failure";
        if (direct) problems += " domain_to_ascii gave " + quoted(direct.value()) + ", expected failure";
        return problems;
    }
    const std::string output = c["output"];
    if (!parsed) return " failed (" + parsed.error() + "), expected " + quoted(output);
    // The expected members are built from the output so that expect_member can compare them as in
    // a parse case.
    json expected = {{"host", output}, {"hostname", output}, {"pathname", "/x"}, {"href", "https://" + output + "/x"}};
    expect_member(problems, expected, "host", parsed->host_with_port());
    expect_member(problems, expected, "hostname", parsed->hostname());
    expect_member(problems, expected, "pathname", parsed->pathname());
    expect_member(problems, expected, "href", parsed->href());
    if (!direct) {
        problems += " domain_to_ascii failed (" + direct.error() + ")";
    } else {
        expect_member(problems, json{{"domain_to_ascii", output}}, "domain_to_ascii", direct.value());
    }
    return problems;
}

// Without ICU (Windows without icu.dll) a host that needs IDNA processing must fail to parse, never
// become another host: a case may then fail, with this error only.
const std::string kFailedClosed = "invalid international domain name";

bool parse_fails_closed(const json& c) {
    const std::string input = c["input"];
    const auto parsed = c["base"].is_null() ? qm::url::parse(input) : qm::url::parse(input, c["base"].get<std::string>());
    // Only this exact error counts; a parse to another host, or another error, is a failure.
    return !parsed && parsed.error() == kFailedClosed;
}

bool toascii_fails_closed(const json& c) {
    const std::string input = c["input"];
    const auto parsed = qm::url::parse("https://" + input + "/x");
    const auto direct = qm::url::domain_to_ascii(input);
    // Both the URL parse and domain_to_ascii must fail with this error.
    return !parsed && parsed.error() == kFailedClosed && !direct && direct.error() == kFailedClosed;
}

void run_file(const std::string& file, const std::function<std::string(const json&)>& check,
              const std::function<bool(const json&)>& fails_closed) {
    // An empty version text means the parser was given no ICU.
    const bool without_icu = qm::url::idna::icu_version().empty();
    const json cases = load(file);
    int total = 0, passed = 0;
    std::string closed;
    int closed_count = 0;
    for (const json& c : cases) {
        // Strings in the data array are comments, not cases, and are not counted.
        if (c.is_string()) continue;  // a comment
        ++total;
        const std::string input = c["input"];
        // A missing "base" key and a null one both become nullopt, the form the known failure list
        // uses.
        const std::optional<std::string> base =
            c.contains("base") && !c["base"].is_null() ? std::optional(c["base"].get<std::string>()) : std::nullopt;
        const std::string problems = check(c);
        const KnownFailure* known = find_known_failure(file, input, base);
        const std::string where = "input " + quoted(input) + (base ? " base " + quoted(*base) : "");
        // A pass is checked first, so a listed case that now passes is reported; without ICU a
        // fail-closed case is counted before the list is consulted; a listed failure is only
        // printed.
        if (problems.empty()) {
            ++passed;
            EXPECT_EQ(known, nullptr) << file << ": " << where << " passes now; remove it from the known failures";
        } else if (without_icu && fails_closed(c)) {
            ++closed_count;
            closed += "\n  " + where;
        } else if (!known) {
            ADD_FAILURE() << file << ": " << where << ":" << problems;
        } else {
            std::cout << file << ": known failure, " << where << ":" << problems << "\n  reason: " << known->reason << "\n";
        }
    }
    EXPECT_GT(total, 0) << file << " holds no cases";
    if (without_icu) {
        // The data holds international domain names, so some cases must differ without ICU.
        EXPECT_GT(closed_count, 0) << file << ": no case needs ICU";
        std::cout << file << ": " << passed << " of " << total << " cases pass without ICU; " << closed_count
                  << " fail closed (" << kFailedClosed << "):" << closed << "\n";
    } else {
        std::cout << file << ": " << passed << " of " << total << " cases pass (ICU " << qm::url::idna::icu_version() << ")\n";
    }
}

TEST(UrlWpt, UrlTestData) { run_file("urltestdata.json", check_parse_case, parse_fails_closed); }

TEST(UrlWpt, ToAscii) { run_file("toascii.json", check_toascii_case, toascii_fails_closed); }

}  // namespace
