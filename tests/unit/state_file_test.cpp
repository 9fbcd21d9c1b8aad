// desktop-state.json: the exact text written and the lenient reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "state/app_state.h"

namespace qm::state {
namespace {

// Builds the exact text render_state is expected to write: a two-space indent, lastUrl before
// zoom, each value already in its JSON form, and no newline after the closing brace.
std::string file_text(const std::string& last_url, const std::string& zoom) {
    return "{\n  \"lastUrl\": " + last_url + ",\n  \"zoom\": " + zoom + "\n}";
}

struct RenderCase {
    const char* name;
    Persisted record;
    std::string expected;
};

class RenderState : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderState, WritesTheExactText) { EXPECT_EQ(render_state(GetParam().record), GetParam().expected); }

// NaN and the infinities have no JSON number form; the cases below expect them to be written as
// null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole values keep a .0 so they read back as fractions. Other values use the shortest digits that
// round-trip, so 0.1 + 0.2 gives 0.30000000000000004. Very large or very small values switch to an
// exponent with no plus sign or padding. -0.0 keeps its sign, and a zoom of 3.0 is written
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderState,
    ::testing::Values(
        RenderCase{"Empty", {}, file_text("null", "null")},
        RenderCase{"WholeZoomGetsPointZero", {"https://app.quillmarch.com/dashboard", 1.0},
                   file_text("\"https://app.quillmarch.com/dashboard\"", "1.0")},
        RenderCase{"ZoomStep", {std::nullopt, 0.67}, file_text("null", "0.67")},
        RenderCase{"QuarterStep", {std::nullopt, 1.25}, file_text("null", "1.25")},
        RenderCase{"OutOfRangeKept", {std::nullopt, 3.0}, file_text("null", "3.0")},
        RenderCase{"ShortestRoundTrip", {std::nullopt, 0.1 + 0.2}, file_text("null", "0.30000000000000004")},
        RenderCase{"Zero", {std::nullopt, 0.0}, file_text("null", "0.0")},
        RenderCase{"NegativeZero", {std::nullopt, -0.0}, file_text("null", "-0.0")},
        RenderCase{"LargeWhole", {std::nullopt, 123456.0}, file_text("null", "123456.0")},
        RenderCase{"SmallFraction", {std::nullopt, 0.0001}, file_text("null", "0.0001")},
        RenderCase{"HugeUsesExponent", {std::nullopt, 1e300}, file_text("null", "1e300")},
        RenderCase{"TinyUsesExponent", {std::nullopt, 1.5e-7}, file_text("null", "1.5e-7")},
        RenderCase{"NaNIsNull", {std::nullopt, kNaN}, file_text("null", "null")},
        RenderCase{"InfinityIsNull", {std::nullopt, kInf}, file_text("null", "null")},
        RenderCase{"MinusInfinityIsNull", {std::nullopt, -kInf}, file_text("null", "null")},
        RenderCase{"SlashAndNonAsciiAsTheyAre", {"https://quillmarch.com/g/équipe-€/x", 1.5},
                   file_text("\"https://quillmarch.com/g/équipe-€/x\"", "1.5")},
        RenderCase{"EscapesQuoteBackslashAndControls",
                   {std::string("a\"b\\c\nd\te\rf\bg\fh\x01i\x1fj\x7fk") + std::string(1, '\0'), std::nullopt},
                   file_text("\"a\\\"b\\\\c\\nd\\te\\rf\\bg\\fh\\u0001i\\u001fj\x7fk\\u0000\"", "null")},
        RenderCase{"BrokenUtf8StaysReadable", {"https://quillmarch.com/\xff", std::nullopt},
                   file_text("\"https://quillmarch.com/\xEF\xBF\xBD\"", "null")}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string text;
    Persisted expected;
};

class ParseStateAccepts : public ::testing::TestWithParam<ParseCase> {};

// Each accepted text must give exactly the expected record; a member that is missing or null
// leaves that field empty.
TEST_P(ParseStateAccepts, ReadsTheRecord) {
    const auto record = parse_state(GetParam().text);
    ASSERT_TRUE(record.has_value()) << GetParam().text;
    EXPECT_EQ(*record, GetParam().expected);
}

// Members may come in any order with any whitespace around them, and unknown members of any type
// are skipped, even when nested ones reuse the known names. Integers become doubles, and escapes
// are decoded, including a surrogate pair that becomes one four-byte character. A two-element
// array of URL then zoom is read like the object.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStateAccepts,
    ::testing::Values(
        ParseCase{"WrittenForm", file_text("\"https://quillmarch.com/home\"", "1.25"), {"https://quillmarch.com/home", 1.25}},
        ParseCase{"Whitespace", " \r\n\t{\"lastUrl\":\"u\",\"zoom\":1.5} \n\t", {"u", 1.5}},
        ParseCase{"AnyOrder", R"({"zoom": 0.75, "lastUrl": "u"})", {"u", 0.75}},
        ParseCase{"OnlyZoom", R"({"zoom": 1.25})", {std::nullopt, 1.25}},
        ParseCase{"OnlyLastUrl", R"({"lastUrl": "u"})", {"u", std::nullopt}},
        ParseCase{"EmptyObject", "{}", {}},
        ParseCase{"Nulls", R"({"lastUrl": null, "zoom": null})", {}},
        ParseCase{"IntegerZoom", R"({"zoom": 3})", {std::nullopt, 3.0}},
        ParseCase{"NegativeIntegerZoom", R"({"zoom": -2})", {std::nullopt, -2.0}},
        ParseCase{"ExponentZoom", R"({"zoom": 1.5e0})", {std::nullopt, 1.5}},
        ParseCase{"ExtraMembersOfAnyType",
                  R"({"version": 2, "lastUrl": "u", "x": {"lastUrl": 1, "zoom": "a"}, "y": [1, [2]], "z": null,
                      "w": true, "s": "t", "f": 1.5, "zoom": 2})",
                  {"u", 2.0}},
        ParseCase{"EscapesDecoded", R"({"lastUrl": "https:\/\/quillmarch.com\/g\/\u00e9\ud83d\ude00\"\\"})",
                  {"https://quillmarch.com/g/é\xF0\x9F\x98\x80\"\\", std::nullopt}},
        ParseCase{"NonAsciiAsIs", "{\"lastUrl\": \"https://quillmarch.com/g/\xC3\xA9quipe\"}",
                  {"https://quillmarch.com/g/\xC3\xA9quipe", std::nullopt}},
        ParseCase{"ArrayForm", R"(["u", 1.1])", {"u", 1.1}},
        ParseCase{"ArrayFormNulls", "[null, null]", {}},
        ParseCase{"ArrayFormIntegerZoom", R"( ["u", 2] )", {"u", 2.0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
    const char* name;
    std::string text;
};

class ParseStateRejects : public ::testing::TestWithParam<RejectCase> {};

// One bad member refuses the file as a whole, not just that field.
TEST_P(ParseStateRejects, RejectsTheWholeFile) { EXPECT_FALSE(parse_state(GetParam().text).has_value()) << GetParam().text; }

// Refused: a known name given twice, even after null or when spelled through an escape; a known
// member of the wrong type; anything after the value; comments, single quotes, NaN, leading zeros,
// or a number past the double range; a top level that is neither an object nor an array of exactly
// URL then zoom; malformed, overlong or surrogate UTF-8; a lone surrogate escape; a raw control
// byte in a string; and a leading byte order mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStateRejects,
    ::testing::Values(
        RejectCase{"DuplicateLastUrl", R"({"lastUrl": "a", "lastUrl": "b"})"},
        RejectCase{"DuplicateLastUrlAfterNull", R"({"lastUrl": null, "zoom": 1, "lastUrl": "b"})"},
        RejectCase{"DuplicateZoom", R"({"zoom": 1, "zoom": 1})"},
        RejectCase{"DuplicateThroughEscape", R"({"zoom": 1, "zo\u006fm": 2})"},
        RejectCase{"ZoomString", R"({"lastUrl": "https://quillmarch.com/home", "zoom": "1.0"})"},
        RejectCase{"ZoomBoolean", R"({"zoom": true})"},
        RejectCase{"ZoomObject", R"({"zoom": {}})"},
        RejectCase{"ZoomArray", R"({"zoom": [1]})"},
        RejectCase{"LastUrlNumber", R"({"lastUrl": 1})"},
        RejectCase{"LastUrlBoolean", R"({"lastUrl": false})"},
        RejectCase{"LastUrlObject", R"({"lastUrl": {"a": "b"}})"},
        RejectCase{"LastUrlArray", R"({"lastUrl": ["u"]})"},
        RejectCase{"TrailingText", "{} x"},
        RejectCase{"TwoValues", "{}{}"},
        RejectCase{"TrailingComma", "{\"zoom\": 1},"},
        RejectCase{"Empty", ""},
        RejectCase{"OnlyWhitespace", " \n "},
        RejectCase{"Unterminated", R"({"zoom": 1)"},
        RejectCase{"CommaBeforeBrace", R"({"zoom": 1,})"},
        RejectCase{"SingleQuotes", "{'zoom': 1}"},
        RejectCase{"Comment", "// note\n{}"},
        RejectCase{"NaNLiteral", R"({"zoom": NaN})"},
        RejectCase{"NumberOverflow", R"({"zoom": 1e400})"},
        RejectCase{"LeadingZero", R"({"zoom": 01})"},
        RejectCase{"TopLevelNull", "null"},
        RejectCase{"TopLevelNumber", "1.5"},
        RejectCase{"TopLevelString", "\"https://quillmarch.com/home\""},
        RejectCase{"EmptyArray", "[]"},
        RejectCase{"ShortArray", R"(["u"])"},
        RejectCase{"LongArray", R"(["u", 1, 2])"},
        RejectCase{"ArraySwapped", R"([1, "u"])"},
        RejectCase{"ArrayNested", R"([["u"], 1])"},
        RejectCase{"InvalidUtf8InString", "{\"lastUrl\": \"\xFF\"}"},
        RejectCase{"OverlongUtf8", "{\"lastUrl\": \"\xC0\xAF\"}"},
        RejectCase{"EncodedSurrogate", "{\"lastUrl\": \"\xED\xA0\x80\"}"},
        RejectCase{"LoneSurrogateEscape", R"({"lastUrl": "\ud800"})"},
        RejectCase{"RawControlCharacter", "{\"lastUrl\": \"a\nb\"}"},
        RejectCase{"InvalidUtf8OutsideString", "{\xFF}"},
        RejectCase{"ByteOrderMark", "\xEF\xBB\xBF{}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rendering and then parsing must give back the same record. This includes an empty URL as
// distinct from a missing one, a zoom with seventeen significant digits, and values near both ends
// of the double range.
TEST(StateFile, WrittenRecordsReadBackUnchanged) {
    const Persisted records[] = {
        {},
        {"https://groups.quillmarch.com/g/team/schedule", 0.67},
        {"https://quillmarch.com/g/\xC3\xA9quipe\"\\\n", 0.30000000000000004},
        {std::nullopt, 5.0},
        {"", 1e300},
        {"u", 2.2250738585072014e-308},
        {"u", -1.7976931348623157e308},
    };
    for (const Persisted& record : records) {
        const std::string text = render_state(record);
        const auto back = parse_state(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, record) << text;
    }
}

// A file with zoom 3 is read as 3.0 and written back as 3.0, so rewriting the file changes its
// text.
TEST(StateFile, IntegerZoomIsWrittenBackWithPointZero) {
    const auto record = parse_state(R"({"lastUrl": "https://quillmarch.com/home", "zoom": 3})");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(render_state(*record), file_text("\"https://quillmarch.com/home\"", "3.0"));
}

}  // namespace
}  // namespace qm::state
