/*
 * Parses a URL with a state machine over code points. run steps p_ through the input and one
 * position past it, where at() yields kEof; each state handler reads c_, writes into the Url it
 * was given and moves on by changing state_, often with --p_ so that the next state rereads the
 * same code point, or with ++p_ to skip one. buffer_ gathers scheme, authority, host and port
 * text, and path_buffer_ the current path segment. Both basic_parse forms decode UTF-8 and drop
 * tabs and newlines first, and only the one with a base trims the ends; with a state override the
 * machine starts at the path, query or fragment, and '?' and '#' no longer end those parts.
 */
#include "url/parser.h"

#include <cstddef>
#include <string>
#include <utility>

#include "url/encoding.h"
#include "url/host.h"

namespace qm::url::detail {

namespace {

constexpr char32_t kEof = char32_t(-1);

enum class State {
    scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative, relative_slash,
    special_authority_slashes, special_authority_ignore_slashes, authority, host, port, file, file_slash, file_host,
    path_start, path, opaque_path, query, fragment,
};

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// Two code points: an ASCII letter, then ":" or "|" (normalized: ":" only).
template <class S>
bool is_windows_drive_letter(const S& s, bool normalized = false) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool is_single_dot_segment(std::string_view s) {
    // "%2e" and "%2E" both count, the only spellings besides ".".
    return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot_segment(std::string_view s) {
    if (s == "..") return true;
    if (s.size() == 4)
        return (s[0] == '.' && is_single_dot_segment(s.substr(1))) || (is_single_dot_segment(s.substr(0, 3)) && s[3] == '.');
    return s.size() == 6 && is_single_dot_segment(s.substr(0, 3)) && is_single_dot_segment(s.substr(3));
}

class Parser {
public:
    Parser(std::u32string input, const Url* base, Url& url, std::optional<StateOverride> state_override)
        : input_(std::move(input)), base_(base), url_(url), override_(state_override.has_value()) {
        if (state_override) {
            switch (*state_override) {
                case StateOverride::path_start: state_ = State::path_start; break;
                case StateOverride::query: state_ = State::query; break;
                case StateOverride::fragment: state_ = State::fragment; break;
            }
        }
    }

    // Runs the state machine; returns the failure's description, if any.
    std::optional<std::string> run() {
        const auto size = static_cast<std::ptrdiff_t>(input_.size());
        // p_ is tested after step, so a state that does --p_ at the end hands kEof on to the next
        // state, and p_ = -1 makes the loop restart at the first code point.
        for (p_ = 0;; ++p_) {
            c_ = at(p_);
            step();
            if (failure_) return failure_;
            if (p_ >= size) return std::nullopt;  // the run was at the end of the input
        }
    }

private:
    char32_t at(std::ptrdiff_t i) const {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size()) ? input_[static_cast<std::size_t>(i)] : kEof;
    }
    char32_t next() const { return at(p_ + 1); }
    bool special() const { return url_.is_special(); }
    // "/", or "\" in a special URL: both end a path segment there.
    bool is_slash(char32_t c) const { return c == '/' || (special() && c == '\\'); }
    bool ends_authority(char32_t c) const { return c == kEof || c == '?' || c == '#' || is_slash(c); }
    void fail(std::string message) { failure_ = std::move(message); }

    // The code points from p on start with a Windows drive letter that is a whole segment.
    bool starts_with_windows_drive_letter(std::ptrdiff_t p) const {
        // The code point after the drive letter must end a segment, so "C:/x" and "C:" qualify
        // while "C:x" does not.
        const char32_t third = at(p + 2);
        return is_ascii_alpha(at(p)) && (at(p + 1) == ':' || at(p + 1) == '|') &&
               (third == kEof || third == '/' || third == '\\' || third == '?' || third == '#');
    }

    // Removes the last path segment, but never a file URL's lone drive letter.
    void shorten_path() {
        if (url_.scheme == "file" && url_.path.size() == 1 && is_windows_drive_letter(url_.path[0], true)) return;
        if (!url_.path.empty()) url_.path.pop_back();
    }

    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }

    void copy_path_and_query_from_base() {
        url_.path = base_->path;
        url_.opaque_path = base_->opaque_path;
        url_.query = base_->query;
    }

    void start_query() {
        url_.query = "";
        state_ = State::query;
    }
    void start_fragment() {
        url_.fragment = "";
        state_ = State::fragment;
    }

    void step() {
        switch (state_) {
            case State::scheme_start: return scheme_start();
            case State::scheme: return scheme();
            case State::no_scheme: return no_scheme();
            case State::special_relative_or_authority: return special_relative_or_authority();
            case State::path_or_authority: return path_or_authority();
            case State::relative: return relative();
            case State::relative_slash: return relative_slash();
            case State::special_authority_slashes: return special_authority_slashes();
            case State::special_authority_ignore_slashes: return special_authority_ignore_slashes();
            case State::authority: return authority();
            case State::host: return host();
            case State::port: return port();
            case State::file: return file();
            case State::file_slash: return file_slash();
            case State::file_host: return file_host();
            case State::path_start: return path_start();
            case State::path: return path();
            case State::opaque_path: return opaque_path();
            case State::query: return query();
            case State::fragment: return fragment();
        }
    }

    void scheme_start() {
        if (is_ascii_alpha(c_)) {
            // A first code point that is not a letter is handed to no_scheme through --p_.
            buffer_ += ascii_lower(c_);
            state_ = State::scheme;
        } else {
            state_ = State::no_scheme;
            --p_;
        }
    }

    void scheme() {
        if (is_ascii_alphanumeric(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
            // Scheme characters are lower-cased as they are read: "HTTP:" gives "http".
            buffer_ += ascii_lower(c_);
        } else if (c_ == ':') {
            url_.scheme = utf8_encode(buffer_);
            buffer_.clear();
            if (url_.scheme == "file") {
                state_ = State::file;
            } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
                state_ = State::special_relative_or_authority;
            } else if (special()) {
                state_ = State::special_authority_slashes;
            } else if (next() == '/') {
                state_ = State::path_or_authority;
                // Skips the first '/', so path_or_authority looks at the code point after it,
                // where a second '/' means an authority.
                ++p_;
            } else {
                // A non-special scheme without a following '/' gets one opaque segment, which
                // opaque_path appends to: "mailto:x" has the path "x".
                url_.opaque_path = true;
                url_.path = {""};
                state_ = State::opaque_path;
            }
        } else {
            // Not a scheme after all: start over, reading the input as relative.
            buffer_.clear();
            state_ = State::no_scheme;
            // What came before was not a scheme, so the buffer is dropped and the loop's ++p_
            // restarts at position 0: "foo/bar" with a base is read as a relative reference.
            p_ = -1;
        }
    }

    void no_scheme() {
        if (base_ == nullptr) return fail("relative URL without a base");
        // Against a base with an opaque path only a fragment such as "#x" resolves; it keeps the
        // base's scheme, path and query.
        if (base_->opaque_path && c_ != '#') return fail("relative URL against a base with an opaque path");
        if (base_->opaque_path) {
            url_.scheme = base_->scheme;
            copy_path_and_query_from_base();
            start_fragment();
        } else {
            state_ = base_->scheme != "file" ? State::relative : State::file;
            --p_;
        }
    }

    void special_relative_or_authority() {
        if (c_ == '/' && next() == '/') {
            state_ = State::special_authority_ignore_slashes;
            ++p_;
        } else {
            state_ = State::relative;
            --p_;
        }
    }

    void path_or_authority() {
        if (c_ == '/') {
            state_ = State::authority;
        } else {
            state_ = State::path;
            --p_;
        }
    }

    void relative() {
        url_.scheme = base_->scheme;
        if (is_slash(c_)) {
            state_ = State::relative_slash;
            return;
        }
        copy_authority_from_base();
        copy_path_and_query_from_base();
        if (c_ == '?') {
            start_query();
        } else if (c_ == '#') {
            start_fragment();
        } else if (c_ != kEof) {
            url_.query.reset();
            shorten_path();
            state_ = State::path;
            --p_;
        }
    }

    void relative_slash() {
        if (special() && (c_ == '/' || c_ == '\\')) {
            state_ = State::special_authority_ignore_slashes;
        } else if (c_ == '/') {
            state_ = State::authority;
        } else {
            // "/x" keeps the base's authority but starts from an empty path, since only the
            // authority is copied.
            copy_authority_from_base();
            state_ = State::path;
            --p_;
        }
    }

    void special_authority_slashes() {
        state_ = State::special_authority_ignore_slashes;
        // "http:example.com" with no slashes still goes on to the authority, and --p_ rereads its
        // first code point; special_authority_ignore_slashes then skips any run of '/' and '\'.
        if (c_ == '/' && next() == '/') {
            ++p_;
        } else {
            --p_;
        }
    }

    void special_authority_ignore_slashes() {
        if (c_ != '/' && c_ != '\\') {
            state_ = State::authority;
            --p_;
        }
    }

    // Collects "userinfo@" (the last "@" wins; earlier ones become part of the userinfo).
    void authority() {
        if (c_ == '@') {
            // Example: "a@b@c" first puts "a" into the username, then "%40b", so the username is
            // "a%40b" and the host "c". Only the first ':' across the whole userinfo starts the
            // password; later ones are percent-encoded.
            if (at_sign_seen_) buffer_.insert(0, U"%40");
            at_sign_seen_ = true;
            for (char32_t c : buffer_) {
                if (c == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                percent_encode_append(password_token_seen_ ? url_.password : url_.username, c, EncodeSet::userinfo);
            }
            buffer_.clear();
        } else if (ends_authority(c_)) {
            if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
            // Read the host from where the authority's host part began.
            p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::host;
        } else {
            buffer_ += c_;
        }
    }

    bool set_host_from_buffer() {
        // A non-special URL gets an opaque host; a special one a domain or an IP address.
        auto host = parse_host(buffer_, !special());
        if (!host) {
            fail(host.error());
            return false;
        }
        url_.host = std::move(*host);
        buffer_.clear();
        return true;
    }

    void host() {
        // A ':' inside "[...]" belongs to the IPv6 address, not to the port.
        if (c_ == ':' && !inside_brackets_) {
            if (buffer_.empty()) return fail("empty host");
            if (set_host_from_buffer()) state_ = State::port;
        } else if (ends_authority(c_)) {
            // path_start rereads the terminator. A non-special URL may reach here with an empty
            // host, which parse_host turns into "".
            --p_;
            if (special() && buffer_.empty()) return fail("empty host");
            if (set_host_from_buffer()) state_ = State::path_start;
        } else {
            if (c_ == '[') inside_brackets_ = true;
            if (c_ == ']') inside_brackets_ = false;
            buffer_ += c_;
        }
    }

    void port() {
        if (is_ascii_digit(c_)) {
            buffer_ += c_;
        } else if (ends_authority(c_)) {
            if (!buffer_.empty()) {
                std::uint32_t value = 0;
                for (char32_t d : buffer_) {
                    value = value * 10 + (d - '0');
                    if (value > 65535) return fail("invalid port number");
                }
                const auto port = static_cast<std::uint16_t>(value);
                url_.port = default_port(url_.scheme) == port ? std::nullopt : std::optional(port);
                buffer_.clear();
            }
            state_ = State::path_start;
            --p_;
        } else {
            fail("invalid port number");
        }
    }

    void file() {
        url_.scheme = "file";
        url_.host = "";
        if (c_ == '/' || c_ == '\\') {
            state_ = State::file_slash;
        } else if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            copy_path_and_query_from_base();
            if (c_ == '?') {
                start_query();
            } else if (c_ == '#') {
                start_fragment();
            } else if (c_ != kEof) {
                url_.query.reset();
                if (!starts_with_windows_drive_letter(p_)) {
                    shorten_path();
                } else {
                    url_.path.clear();
                }
                state_ = State::path;
                --p_;
            }
        } else {
            state_ = State::path;
            --p_;
        }
    }

    void file_slash() {
        if (c_ == '/' || c_ == '\\') {
            state_ = State::file_host;
            return;
        }
        if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            // A path relative to a base on a drive stays on that drive.
            if (!starts_with_windows_drive_letter(p_) && !base_->path.empty() &&
                is_windows_drive_letter(base_->path[0], true)) {
                url_.path.push_back(base_->path[0]);
            }
        }
        state_ = State::path;
        --p_;
    }

    void file_host() {
        if (c_ != kEof && c_ != '/' && c_ != '\\' && c_ != '?' && c_ != '#') {
            buffer_ += c_;
            return;
        }
        --p_;
        // Under a state override the drive-letter reading is skipped and the text is parsed as a
        // host.
        if (!override_ && is_windows_drive_letter(buffer_)) {
            // "file://C:/": the drive letter is the first path segment, not a host.
            path_buffer_ = utf8_encode(buffer_);
            buffer_.clear();
            state_ = State::path;
        } else if (buffer_.empty()) {
            url_.host = "";
            state_ = State::path_start;
        } else if (set_host_from_buffer()) {
            if (url_.host == "localhost") url_.host = "";
            state_ = State::path_start;
        }
    }

    void path_start() {
        if (special()) {
            state_ = State::path;
            // A special URL's path starts after one slash, which is consumed here when present.
            if (c_ != '/' && c_ != '\\') --p_;
        } else if (!override_ && c_ == '?') {
            start_query();
        } else if (!override_ && c_ == '#') {
            start_fragment();
        } else if (c_ != kEof) {
            state_ = State::path;
            if (c_ != '/') --p_;
        } else if (override_ && !url_.host) {
            // At the end, with a state override and no host, the path gets one empty segment.
            url_.path.emplace_back();
        }
    }

    // Collects one segment; "." and ".." (also as "%2e") are resolved here.
    void path() {
        const bool slash = is_slash(c_);
        // Under a state override '?' and '#' are path code points, and the path set
        // percent-encodes them.
        if (c_ != kEof && !slash && (override_ || (c_ != '?' && c_ != '#'))) {
            percent_encode_append(path_buffer_, c_, EncodeSet::path);
            return;
        }
        if (is_double_dot_segment(path_buffer_)) {
            shorten_path();
            // At the end, or before '?' or '#', a ".." or "." leaves an empty last segment, so
            // "/a/b/.." and "/a/." both give "/a/".
            if (!slash) url_.path.emplace_back();
        } else if (is_single_dot_segment(path_buffer_)) {
            if (!slash) url_.path.emplace_back();
        } else {
            // Only a file URL's first segment is normalized: "C|" becomes "C:".
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(path_buffer_)) path_buffer_[1] = ':';
            url_.path.push_back(std::move(path_buffer_));
        }
        path_buffer_.clear();
        if (c_ == '?') start_query();
        if (c_ == '#') start_fragment();
    }

    void opaque_path() {
        // This state is only entered from scheme(), which sets the path to {""}, so path[0]
        // exists.
        std::string& path = url_.path[0];
        if (c_ == '?') {
            start_query();
        } else if (c_ == '#') {
            start_fragment();
        } else if (c_ == ' ') {
            // A space just before the query or fragment is encoded, so that removing
            // those later never leaves the path ending in a space.
            path += next() == '?' || next() == '#' ? "%20" : " ";
        } else if (c_ != kEof) {
            percent_encode_append(path, c_, EncodeSet::c0_control);
        }
    }

    void query() {
        if (c_ == kEof) return;
        if (!override_ && c_ == '#') return start_fragment();
        // A special URL's query also encodes '\''.
        percent_encode_append(*url_.query, c_, special() ? EncodeSet::special_query : EncodeSet::query);
    }

    void fragment() {
        // A further '#' in the fragment is kept as it is, since the fragment set does not contain
        // it.
        if (c_ != kEof) percent_encode_append(*url_.fragment, c_, EncodeSet::fragment);
    }

    std::u32string input_;
    const Url* base_;
    Url& url_;
    bool override_;
    State state_ = State::scheme_start;
    std::ptrdiff_t p_ = 0;
    char32_t c_ = 0;
    std::u32string buffer_;    // scheme, authority, host and port text
    std::string path_buffer_;  // the current path segment, already percent-encoded
    // Once set, each later '@' carries the earlier one into the userinfo as "%40".
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    // Stays set across later '@'s, so every later ':' goes into the password percent-encoded.
    bool password_token_seen_ = false;
    std::optional<std::string> failure_;
};

std::u32string remove_tabs_and_newlines(std::u32string text) {
    std::erase_if(text, is_tab_or_newline);
    return text;
}

}  // namespace

// Special means "file" or a scheme with a default port: http, ws, https, wss and ftp.
bool is_special_scheme(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

Result<Url> basic_parse(std::string_view input, const Url* base) {
    std::u32string text = utf8_decode(input);
    // Leading and trailing C0 controls and spaces are dropped, then every tab and newline.
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_c0_control_or_space(text[begin])) ++begin;
    while (end > begin && is_c0_control_or_space(text[end - 1])) --end;
    text = remove_tabs_and_newlines(text.substr(begin, end - begin));

    Url url;
    if (auto failure = Parser(std::move(text), base, url, std::nullopt).run()) return fail(std::move(*failure));
    return url;
}

bool basic_parse(std::string_view input, Url& url, StateOverride state) {
    // This form neither trims the ends nor takes a base. It writes into url as it goes, so a
    // failed run can leave url partly changed.
    return !Parser(remove_tabs_and_newlines(utf8_decode(input)), nullptr, url, state).run().has_value();
}

}  // namespace qm::url::detail
