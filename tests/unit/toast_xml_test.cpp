// The toast's XML: the title and body as the notification service reads them.
#include <gtest/gtest.h>

#include "platform/toast_xml.h"

using qm::platform::toast_xml;

namespace {

// The body's second text element is left out when the body is empty.
std::string expected(const std::string& title, const std::string& body) {
    std::string xml = R"(<toast><visual><binding template="ToastGeneric"><text>)" + title + "</text>";
    if (!body.empty()) xml += "<text>" + body + "</text>";
    return xml + "</binding></visual></toast>";
}

TEST(ToastXml, TitleAndBodyAreTwoTextLines) {
    EXPECT_EQ(toast_xml("Download complete", "plan.csv was saved to Downloads."),
              expected("Download complete", "plan.csv was saved to Downloads."));
    EXPECT_EQ(toast_xml("Only a title", ""), expected("Only a title", ""));
}

// Each input is passed as both title and body, and both must come out escaped the same way.
TEST(ToastXml, PageTextIsEscapedAndNeverBreaksTheDocument) {
    struct Case {
        std::string in, out;
    };
    // The five XML special characters become entities, even inside an existing entity. Tab and
    // newline stay as they are, while NUL, BEL, a malformed byte and U+FFFE, none of which XML 1.0
    // allows, become U+FFFD. The length 9 keeps the NUL in the string.
    const Case cases[] = {
        {"<b>Shift</b> & \"swap\" 'now'", "&lt;b&gt;Shift&lt;/b&gt; &amp; &quot;swap&quot; &apos;now&apos;"},
        {"</text></binding><x>", "&lt;/text&gt;&lt;/binding&gt;&lt;x&gt;"},
        {"&amp;", "&amp;amp;"},
        {"caf\u00e9 \u65e5\u672c \U0001F4C5", "caf\u00e9 \u65e5\u672c \U0001F4C5"},
        {"tab\tline\nend", "tab\tline\nend"},
        {std::string("nul\0bell\x07", 9), "nul\uFFFDbell\uFFFD"},   // no XML 1.0 character
        {"bad \xff utf-8", "bad \uFFFD utf-8"},
        {"\xef\xbf\xbe", "\uFFFD"},   // U+FFFE is no XML character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toast_xml(c.in, c.in), expected(c.out, c.out)) << c.in;
    }
}

}  // namespace
