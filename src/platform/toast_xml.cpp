/*
 * Builds the toast XML by wrapping the title, and the body when present, in text elements.
 * append_text walks each string one UTF-8 character at a time. It escapes the five XML special
 * characters and copies every other valid character byte for byte.
 */
#include "platform/toast_xml.h"

#include "common/utf8.h"

namespace qm::platform {

namespace {

bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void append_text(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8_next(text, i);
        // An ill-formed sequence, or a character XML 1.0 forbids such as U+0001, becomes the
        // three-byte replacement sequence. i advances by c.length either way.
        if (!c.valid || !xml_char(c.value)) {
            out += "\xEF\xBF\xBD";
        } else {
            switch (c.value) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default: out.append(text.substr(i, c.length));
            }
        }
        i += c.length;
    }
}

}  // namespace

std::string toast_xml(std::string_view title, std::string_view body) {
    std::string xml = R"(<toast><visual><binding template="ToastGeneric"><text>)";
    append_text(xml, title);
    xml += "</text>";
    // An empty body adds no second text element, so the toast holds the title alone.
    if (!body.empty()) {
        xml += "<text>";
        append_text(xml, body);
        xml += "</text>";
    }
    xml += "</binding></visual></toast>";
    return xml;
}

}  // namespace qm::platform
