// The URL API beyond the web-platform-tests data: failure texts, setters, origins,
// the form-urlencoded serializer, domain to ASCII, odd bytes and large inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/json_escapes.h"
#include "url/url.h"

namespace {

using qm::url::parse;

// Parses text that a case expects to be valid; on failure the input and the parser's error text
// are recorded, and an empty default Url is returned so the loop goes on to the next case instead
// of stopping.
qm::url::Url must_parse(const std::string& text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? parsed.value() : qm::url::Url{};
}

// One input that must be refused, with the exact error text the parser must give for it.
struct FailureCase {
    std::string input;
    std::string base;  // "" for none
    std::string message;
};

TEST(UrlApi, FailuresSayWhatIsWrong) {
    const std::vector<FailureCase> cases = {
        {"foo/bar", "", "relative URL without a base"},
        {"", "", "relative URL without a base"},
        {"foo", "about:blank", "relative URL against a base with an opaque path"},
        {"foo", "not a url", "invalid base URL"},
        {"http://exa mple.com/", "", "invalid domain character"},
        {"http://exa%25mple.com/", "", "invalid domain character"},
        {"http://host:65536/", "", "invalid port number"},
        {"http://host:8o/", "", "invalid port number"},
        {"http://1.2.3.256/", "", "invalid IPv4 address"},
        {"http://0x100000000/", "", "invalid IPv4 address"},
        {"http://a.09/", "", "invalid IPv4 address"},
        {"http://[::1/", "", "invalid IPv6 address"},
        {"http://[1:2:3]/", "", "invalid IPv6 address"},
        {"http://[::1.2.3.04]/", "", "invalid IPv6 address"},
        {"http:///", "", "empty host"},
        {"http://user@/", "", "empty host"},
        {"sc://:80/", "", "empty host"},
        {"sc://a b/", "", "invalid host character"},
        {"http://xn--a.com/", "", "invalid international domain name"},
        {"http://\xE2\x80\x8D.example/", "", "invalid international domain name"},  // a lone joiner
        {"http://%EF%BF%BD/", "", "invalid international domain name"},
    };
    for (const auto& c : cases) {
        // An empty base selects the one-argument parse, so the case {"", "", ...} tests an empty
        // input with no base at all.
        const auto parsed = c.base.empty() ? parse(c.input) : parse(c.input, c.base);
        // The streamed message is built only when the assertion fails, that is when the parse
        // succeeded, so href() is read only from a real Url; ASSERT ends the whole test, so
        // error() below is never read from a successful parse.
        ASSERT_FALSE(parsed.ok()) << c.input << " parsed as " << parsed->href();
        EXPECT_EQ(parsed.error(), c.message) << c.input;
    }
}

// An input and the text it must produce: the href here, the origin in the Origins test.
struct Rewrite {
    std::string input;
    std::string href;
};

TEST(UrlApi, OddBytesAreEncodedNotTrusted) {
    // The first input is built with an explicit length of 12 so the NUL byte stays inside the
    // string instead of ending it.
    const std::vector<Rewrite> cases = {
        {std::string("http://h/a\0b", 12), "http://h/a%00b"},
        {"http://h/\xFF?\xC3", "http://h/%EF%BF%BD?%EF%BF%BD"},           // ill-formed UTF-8 reads as U+FFFD
        {"http://h/\xED\xA0\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // an encoded surrogate is ill-formed
        {"sc:\x01 x ?q", "sc:%01 x%20?q"},  // a space before "?" in an opaque path is encoded
        {" \t http://h/\na\rb \x1F", "http://h/ab"},
    };
    // Only the href is compared; the last case shows leading and trailing spaces and control bytes
    // being stripped and tab, newline and carriage return inside being dropped, so "/\na\rb"
    // becomes "/ab".
    for (const auto& c : cases) EXPECT_EQ(must_parse(c.input).href(), c.href);
}

enum class Setter { pathname, search, hash };

// A URL to start from, the setter and value applied to it, and the href expected afterwards.
struct SetterCase {
    std::string start;
    Setter setter;
    std::string value;
    std::string href;
};

TEST(UrlApi, SettersUseTheirStateOverride) {
    // In the first case "?" and "#" in a pathname are encoded instead of starting a query or
    // fragment, so the start's "?q#f" survives; in the second, backslashes count as slashes in an
    // http path and "%2e%2E" counts as "..", so "x" is removed and "/y" is left.
    const std::vector<SetterCase> cases = {
        {"http://h/a/b?q#f", Setter::pathname, "../c d?#", "http://h/c%20d%3F%23?q#f"},
        {"http://h/a/b", Setter::pathname, "\\x\\%2e%2E\\y", "http://h/y"},
        {"http://h/a", Setter::pathname, "", "http://h/"},
        {"sc://h/a", Setter::pathname, "", "sc://h"},
        {"sc:/a", Setter::pathname, "", "sc:/"},
        {"sc:/a", Setter::pathname, "//x", "sc:/.//x"},  // "/." keeps the path from reading as a host
        {"sc://h/a", Setter::pathname, "b\\c", "sc://h/b\\c"},
        {"file:///C:/a", Setter::pathname, "D|/b", "file:///D:/b"},
        {"sc:opaque", Setter::pathname, "/x", "sc:opaque"},  // an opaque path cannot be set
        {"http://h/p?x#f", Setter::search, "?a b#c'", "http://h/p?a%20b%23c%27#f"},
        {"sc://h/p?x", Setter::search, "a'b", "sc://h/p?a'b"},
        {"http://h/p?x#f", Setter::search, "", "http://h/p#f"},
        {"http://h/p#f", Setter::search, "?", "http://h/p?#f"},
        {"http://h/p", Setter::search, "a\tb\n", "http://h/p?ab"},
        {"http://h/p#f", Setter::hash, "#a b#c`", "http://h/p#a%20b#c%60"},
        {"http://h/p?q#f", Setter::hash, "", "http://h/p?q"},
        {"http://h/p", Setter::hash, "#", "http://h/p#"},
        {"sc:a b #f", Setter::hash, "", "sc:a b%20"},
        {"sc:a b ?q", Setter::search, "", "sc:a b%20"},
    };
    // The switch maps each Setter value to one Url member; a case with another value would leave
    // the URL unchanged.
    for (const auto& c : cases) {
        qm::url::Url u = must_parse(c.start);
        switch (c.setter) {
            case Setter::pathname: u.set_pathname(c.value); break;
            case Setter::search: u.set_search(c.value); break;
            case Setter::hash: u.set_hash(c.value); break;
        }
        EXPECT_EQ(u.href(), c.href) << c.start << " with " << c.value;
        // Reparsing catches a setter result that would read back as a different URL, e.g. "sc:a b
        // #f" with the fragment cleared: a bare trailing space would be stripped on reparse, so
        // the expected href holds it as "%20".
        const auto reparsed = parse(u.href());
        ASSERT_TRUE(reparsed.ok()) << u.href();
        EXPECT_EQ(reparsed->href(), u.href()) << "the set URL does not survive a round trip";
    }
}

TEST(UrlApi, Getters) {
    // The escape in "us%65r" is kept as is, the space in the password is encoded, the scheme is
    // lowercased, the IPv6 address is written in compressed form, and port 8443 stays since it is
    // not https's default.
    const qm::url::Url u = must_parse("HTTPS://us%65r:pa ss@[0:0:0:0:0:ffff:7f00:1]:8443/a?#");
    EXPECT_EQ(u.href(), "https://us%65r:pa%20ss@[::ffff:7f00:1]:8443/a?#");
    EXPECT_EQ(u.protocol(), "https:");
    EXPECT_EQ(u.username, "us%65r");
    EXPECT_EQ(u.password, "pa%20ss");
    EXPECT_EQ(u.host_with_port(), "[::ffff:7f00:1]:8443");
    EXPECT_EQ(u.hostname(), "[::ffff:7f00:1]");
    EXPECT_EQ(u.port_text(), "8443");
    EXPECT_EQ(u.pathname(), "/a");
    EXPECT_EQ(u.search(), "");  // an empty query shows as ""
    EXPECT_EQ(u.hash(), "");
    // The query and fragment still exist as empty strings, which is why the href ends in "?#"; the
    // getters cannot tell empty from absent, the members can.
    ASSERT_TRUE(u.query.has_value());
    ASSERT_TRUE(u.fragment.has_value());
    EXPECT_TRUE(u.is_special());
    EXPECT_FALSE(must_parse("sc://h").is_special());
}

TEST(UrlApi, Origins) {
    // The origin keeps scheme, host and port, drops credentials and path, and omits a default port
    // such as 443; a blob URL takes the origin of its inner https URL, while an inner file or blob
    // URL, or one that does not parse, gives "null".
    const std::vector<Rewrite> cases = {
        {"https://h:443/x", "https://h"},
        {"ws://h:81/", "ws://h:81"},
        {"ftp://u:p@h/", "ftp://h"},
        {"blob:https://a.com:8080/uuid", "https://a.com:8080"},
        {"blob:file:///x", "null"},
        {"blob:blob:https://a.com/", "null"},
        {"blob:not a url", "null"},
        {"file:///x", "null"},
        {"sc://h/", "null"},
        {"data:text/plain,x", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(must_parse(c.input).origin(), c.href) << c.input;
}

TEST(UrlApi, FormUrlencoded) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The value is encoded as a whole, so "/", "?", "=", "&" and "#" become escapes and a space
    // becomes "+", keeping each pair apart.
    EXPECT_EQ(qm::url::form_urlencode(Pairs{{"to", "https://x.com/a b?c=d&e#f"}, {"offline", "1"}}),
              "to=https%3A%2F%2Fx.com%2Fa+b%3Fc%3Dd%26e%23f&offline=1");
    // Only "*", "-", "." and "_" pass through; "~" and the other punctuation are escaped, and "+"
    // must be "%2B" since a bare "+" reads back as a space.
    EXPECT_EQ(qm::url::form_urlencode(Pairs{{"k", "*-._~!'()+%\xC3\xA9"}}), "k=*-._%7E%21%27%28%29%2B%25%C3%A9");
    // Empty names and values still give one "=" per pair, joined by "&"; an empty list gives "".
    EXPECT_EQ(qm::url::form_urlencode(Pairs{{"", ""}, {"", ""}}), "=&=");
    // An ill-formed byte becomes the UTF-8 of U+FFFD before encoding, and a NUL byte is encoded as
    // "%00".
    EXPECT_EQ(qm::url::form_urlencode(Pairs{{"\xFF", std::string("\0", 1)}}), "%EF%BF%BD=%00");
    EXPECT_EQ(qm::url::form_urlencode(Pairs{}), "");
}

TEST(UrlApi, DomainToAscii) {
    // Results are lowercased; a label already in "xn--" form is only lowercased, and empty labels
    // and a trailing dot are kept unchanged.
    const std::vector<Rewrite> ok = {
        {"EXAMPLE.com", "example.com"},
        {"B\xC3\xBC" "cher.de", "xn--bcher-kva.de"},
        {"XN--BCHER-KVA.de", "xn--bcher-kva.de"},
        {"fa\xC3\x9F.de", "xn--fa-hia.de"},  // nontransitional: ß stays
        {"a..b.", "a..b."},
        {"-x-.\xC3\x9F", "-x-.xn--zca"},     // hyphen rules are off
        {"\xEF\xBC\xA1.com", "a.com"},       // full-width A is mapped
    };
    for (const auto& c : ok) {
        const auto result = qm::url::domain_to_ascii(c.input);
        ASSERT_TRUE(result.ok()) << c.input << ": " << result.error();
        EXPECT_EQ(result.value(), c.href);
    }
    // Refused are the empty domain, forbidden characters such as space and "%", "xn--" labels the
    // parser rejects, a lone joiner and ill-formed UTF-8.
    for (const std::string bad : {"", "a b", "a%b", "xn--", "xn--a.com", "\xE2\x80\x8D", "a\xFF"}) {
        EXPECT_FALSE(qm::url::domain_to_ascii(bad).ok()) << bad;
    }
}

TEST(UrlApi, LargeInputsTakeLinearTime) {
    // Each of these would take minutes if some step were quadratic.
    const std::size_t n = 200000;
    std::string dots = "http://h/";
    for (std::size_t i = 0; i < n; ++i) dots += "%2e./";
    EXPECT_EQ(must_parse(dots).href(), "http://h/");
    std::string ats = "http://";
    // The host is what follows the last "@"; all the earlier "a@" parts belong to the userinfo,
    // leaving "h".
    for (std::size_t i = 0; i < n; ++i) ats += "a@";
    EXPECT_EQ(must_parse(ats + "h/").hostname(), "h");
    std::string labels = "http://";
    for (std::size_t i = 0; i < n; ++i) labels += "a.";
    // Each "a." label adds 2 characters, so the host keeps all 400000 of them, the trailing dot
    // included.
    EXPECT_EQ(must_parse(labels).hostname().size(), 2 * n);
    // Leading zeros are allowed in a port: 200000 zeros and then "1" read as port 1.
    EXPECT_EQ(must_parse("http://h:" + std::string(n, '0') + "1/").port_text(), "1");
    // So many colons cannot form an IPv6 address; the check is only that refusing them stays fast.
    EXPECT_FALSE(parse("http://[" + std::string(n, ':') + "]/").ok());
    std::string scheme(n, 'a');
    // With no ":" the 200000 letters are a relative path, resolved against the base's folder
    // "/c/".
    EXPECT_EQ(parse(scheme + "/x", "http://b/c/d")->href(), "http://b/c/" + scheme + "/x");
    // Very long domains that need IDNA are refused rather than processed slowly.
    std::string unicode_labels = "http://";
    for (std::size_t i = 0; i < n; ++i) unicode_labels += "\xC3\xA9.";
    EXPECT_EQ(parse(unicode_labels).error(), "invalid international domain name");
}

// A JSON text and the text it must become once lone surrogate escapes are replaced.
struct EscapeCase {
    std::string json;
    std::string expected;
};

TEST(UrlJsonEscapes, LoneSurrogatesBecomeReplacementCharacters) {
    const std::vector<EscapeCase> cases = {
        {R"("\ud800")", R"("\uFFFD")"},
        {R"("a\uDFFFb")", R"("a\uFFFDb")"},
        {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},         // a pair is kept
        {R"("\uD83D\u0041")", R"("\uFFFD\u0041")"},         // a high surrogate without its low one
        {R"("\uDE00\uD83D")", R"("\uFFFD\uFFFD")"},         // the wrong order
        {R"("\\ud800")", R"("\\ud800")"},                    // an escaped backslash, then text
        {R"("\\\ud800\"")", R"("\\\uFFFD\"")"},
        {R"("\ud80")", R"("\ud80")"},                        // not an escape: left to the JSON reader
        {R"({"a":"\u00e9"})", R"({"a":"\u00e9"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::url::replace_lone_surrogate_escapes(c.json), c.expected) << c.json;
}

}  // namespace
