// libFuzzer target for the URL parser: any bytes, alone and against fixed bases.
// Checks what must hold for every input: a parsed URL serializes to printable ASCII,
// its href parses back to the same URL, the setters keep that true, and
// domain to ASCII and the form serializer give well-formed output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "port/linux/services/icu_uts46.h"
#include "url/url.h"

namespace {

using qm::url::Url;

[[noreturn]] void violated(const char* what, std::string_view detail) {
    std::fprintf(stderr, "invariant violated: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void require(bool condition, const char* what, std::string_view detail) {
    if (!condition) violated(what, detail);
}

bool is_printable_ascii(std::string_view s) {
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) return false;
    }
    return true;
}

Url fixed_base(const char* text) {
    auto parsed = qm::url::parse(text);
    if (!parsed) violated("a fixed base does not parse", text);
    return parsed.value();
}

// Every getter works, the href is printable ASCII, and it parses back to the same record.
void check_round_trip(const Url& u) {
    const std::string href = u.href();
    require(is_printable_ascii(href), "href is not printable ASCII", href);
    (void)u.origin();
    require(u.protocol() == u.scheme + ":", "protocol", href);
    require(href.rfind(u.protocol(), 0) == 0, "href does not start with the protocol", href);
    (void)u.host_with_port();
    (void)u.hostname();
    (void)u.port_text();
    (void)u.search();
    (void)u.hash();
    auto again = qm::url::parse(href);
    if (!again) violated("href does not parse again", href);
    const Url& v = again.value();
    require(v.href() == href, "href changes when parsed again", href);
    require(v.scheme == u.scheme && v.username == u.username && v.password == u.password && v.host == u.host &&
                v.port == u.port && v.opaque_path == u.opaque_path && v.path == u.path && v.query == u.query &&
                v.fragment == u.fragment,
            "the record changes when parsed again", href);
}

void check_setters(const Url& u, std::string_view value) {
    Url a = u;
    a.set_pathname(value);
    check_round_trip(a);
    Url b = u;
    b.set_search(value);
    check_round_trip(b);
    Url c = u;
    c.set_hash(value);
    check_round_trip(c);
}

void check_parse(std::string_view input, const Url* base_url) {
    auto parsed = qm::url::parse(input, base_url);
    if (!parsed) {
        require(!parsed.error().empty(), "a failure without a description", input);
        return;
    }
    check_round_trip(parsed.value());
    check_setters(parsed.value(), input);
}

}  // namespace

// International domain names through ICU, as the Linux program converts them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qm::url::idna::use_engine(&qm::platform::linux_desktop::linked_icu());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Url special = fixed_base("http://user:pass@example.org:81/a/b/c?q#f");
    static const Url file = fixed_base("file:///C:/dir/file");
    static const Url non_special = fixed_base("sc://h/a/b");
    static const Url opaque = fixed_base("sc:opaque?q#f");

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_parse(input, nullptr);
    check_parse(input, &special);
    check_parse(input, &file);
    check_parse(input, &non_special);
    check_parse(input, &opaque);

    // The input as a base for a relative reference.
    if (auto as_base = qm::url::parse(input); as_base) check_parse("../x/./y?z#w", &as_base.value());

    if (auto ascii = qm::url::domain_to_ascii(input); ascii) {
        require(!ascii.value().empty() && is_printable_ascii(ascii.value()), "domain to ASCII output", ascii.value());
        auto twice = qm::url::domain_to_ascii(ascii.value());
        require(twice.ok() && twice.value() == ascii.value(), "domain to ASCII is not idempotent", input);
    }

    const std::string form = qm::url::form_urlencode({{std::string(input), std::string(input)}});
    for (char c : form) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             std::string_view("*-._%+=").find(c) != std::string_view::npos;
        require(allowed, "form_urlencode output", form);
    }
    return 0;
}
