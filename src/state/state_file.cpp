// desktop-state.json: the exact text the shell writes and the lenient reader.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "state/app_state.h"

namespace qm::state {

namespace {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// The shortest digits that read back as the same double, laid out in plain decimal
// notation where that stays short (whole numbers get ".0"), else in exponent notation.
std::string format_zoom(double value) {
    std::array<char, 64> buffer{};
    // Without a precision, scientific to_chars gives the shortest digits that round-trip, always
    // in the form "d[.ddd]e±XX". That form is why the mantissa digits and the exponent can be
    // split apart at 'e' below.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    if (ec != std::errc()) return "null";
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    std::string out;
    std::size_t i = 0;
    if (text[i] == '-') {
        out += '-';
        ++i;
    }
    // There is always an 'e' here, because render_state passes only finite values and the
    // scientific format always writes an exponent.
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t k = i; k < e; ++k)
        if (text[k] != '.') digits += text[k];
    // atoi accepts the sign of "+00" or "-01", so 1.5 ("1.5e+00") gives exponent 0.
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());

    const int n = static_cast<int>(digits.size());
    const int point = exponent + 1;   // digits before the decimal point
    // For 2.0, to_chars gives "2e+00": digits "2", n 1, point 1, so the result is "2" with no
    // padding zeros plus ".0". For 1e17, point is 18, which falls through to the exponent branch.
    if (point >= n && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // point - 1 is the original exponent, written without a plus sign or leading zeros.
        out += std::to_string(point - 1);
    }
    return out;
}

using json = nlohmann::json;

// Reads the record without building a document, so that a member given twice is seen.
class StateReader final : public nlohmann::json_sax<json> {
public:
    // Starts as a default Persisted. Members the input does not name keep those defaults.
    Persisted record;

    bool null() override { return scalar(Kind::Null); }
    bool boolean(bool) override { return scalar(Kind::Other); }
    bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t& v) override {
        // A string at depth 0 is a bare top-level string, and it fails. A string nested inside an
        // ignored member is accepted.
        if (depth_ != 1) return depth_ > 1;
        const Slot slot = take_slot();
        // zoom must be a number or null. lastUrl must be a string or null, and a string under any
        // other slot is accepted only when it is Ignored.
        if (slot == Slot::Zoom) return false;
        if (slot == Slot::LastUrl) record.last_url = v;
        return slot != Slot::Reject;
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(Top::Object); }
    bool start_array(std::size_t) override { return open(Top::Array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Only keys of the top-level object matter. A second lastUrl or zoom key stops the parse, so a
    // duplicate never silently wins.
    bool key(string_t& name) override {
        if (depth_ != 1) return true;
        if (name == "lastUrl") {
            if (seen_last_url_) return false;
            seen_last_url_ = true;
            pending_ = Slot::LastUrl;
        } else if (name == "zoom") {
            if (seen_zoom_) return false;
            seen_zoom_ = true;
            pending_ = Slot::Zoom;
        } else {
            pending_ = Slot::Ignored;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Top { None, Object, Array };
    enum class Slot { Ignored, LastUrl, Zoom, Reject };
    enum class Kind { Null, Other };

    // Which member the value at depth 1 fills.
    Slot take_slot() {
        // In the object form, the slot comes from the key just read. In the array form, it comes
        // from the element's position, counted here.
        if (top_ == Top::Object) return pending_;
        switch (elements_++) {
            case 0: return Slot::LastUrl;
            case 1: return Slot::Zoom;
            default: return Slot::Reject;   // the array form has exactly two elements
        }
    }

    bool scalar(Kind kind) {
        if (depth_ == 0) return false;   // the value must be an object or an array
        if (depth_ > 1) return true;
        const Slot slot = take_slot();
        if (slot == Slot::Ignored) return true;
        // A boolean in the lastUrl or zoom slot fails. null clears that member of the record.
        if (slot == Slot::Reject || kind != Kind::Null) return false;
        if (slot == Slot::LastUrl) record.last_url.reset();
        if (slot == Slot::Zoom) record.zoom.reset();
        return true;
    }

    bool number(double v) {
        if (depth_ == 0) return false;
        if (depth_ > 1) return true;
        const Slot slot = take_slot();
        // A number is accepted only as zoom or as an ignored member, so a numeric lastUrl fails
        // the parse.
        if (slot == Slot::Zoom) record.zoom = v;
        return slot == Slot::Zoom || slot == Slot::Ignored;
    }

    bool open(Top kind) {
        if (depth_ == 0) {
            top_ = kind;
        } else if (depth_ == 1 && take_slot() != Slot::Ignored) {
            return false;   // a member of the record holding an object or array
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        // The array form is accepted only with exactly two elements. ["u"] ends with elements_ at
        // 1 and fails.
        if (depth_ == 0 && top_ == Top::Array) return elements_ == 2;
        return true;
    }

    Top top_ = Top::None;
    int depth_ = 0;
    Slot pending_ = Slot::Ignored;
    int elements_ = 0;
    bool seen_last_url_ = false;
    bool seen_zoom_ = false;
};

}  // namespace

std::string render_state(const Persisted& record) {
    // The layout is fixed: lastUrl first, then zoom, each on its own two-space-indented line.
    std::string out = "{\n  \"lastUrl\": ";
    if (record.last_url) {
        // The record may come from anywhere in memory; the file must stay valid UTF-8.
        append_json_string(out, utf8_lossy(*record.last_url));
    } else {
        out += "null";
    }
    out += ",\n  \"zoom\": ";
    // JSON has no NaN or infinity, so a non-finite zoom is written as null, just like a missing
    // one.
    out += record.zoom && std::isfinite(*record.zoom) ? format_zoom(*record.zoom) : "null";
    out += "\n}";
    return out;
}

std::optional<Persisted> parse_state(std::string_view text) {
    // A byte-order mark is not JSON; the parser would skip it silently.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    StateReader reader;
    // strict is true, so text after the value fails the parse. Comments are not allowed.
    const bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false);
    if (!ok) return std::nullopt;
    return reader.record;
}

}  // namespace qm::state
