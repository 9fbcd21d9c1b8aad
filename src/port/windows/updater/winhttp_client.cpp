/*
 * Carries out the update component's HTTPS policy with WinHTTP. create() opens one session handle
 * with the proxy choice and time limits, plus an optional DER certificate that replaces the
 * system's verification. Each transfer then opens a new connection and request per hop and follows
 * redirects itself through http_policy, so WinHTTP never redirects on its own. Bodies flow into an
 * http_policy::BodySink: get() lets get_text supply one, and download() supplies one that writes
 * into an existing file. Scoped Handle objects close the per-hop handles on every return path.
 */
#include "port/windows/updater/winhttp_client.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/utf8_path.h"
#include "port/windows/services/win32_text.h"
#include "updater/http_policy.h"
#include "url/url.h"

namespace qm::updater::windows_desktop {

using platform::windows_desktop::narrow;
using platform::windows_desktop::wide;

// Owns the session handle for the client's lifetime. The connection and request handles made from
// it live only inside transfer, so they are always closed before this one.
struct WinHttpClient::Session {
    HINTERNET handle = nullptr;
    WinHttpSettings settings;
    std::vector<BYTE> trusted_certificate;   // DER; empty: the system verifies
    ~Session() {
        if (handle) WinHttpCloseHandle(handle);
    }
};

namespace {

// Scoped owner of a connection or request handle. It cannot be copied, so each handle is closed
// exactly once. In transfer, a return closes the request before its connection, in reverse order
// of declaration.
class Handle {
public:
    explicit Handle(HINTERNET handle) : handle_(handle) {}
    ~Handle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

// WinHTTP's own error codes have their texts in winhttp.dll, the others in the system.
std::string error_text(DWORD code) {
    // Wine reports a time-out as the socket's own error (WSAETIMEDOUT).
    constexpr DWORD kSocketTimedOut = 10060;
    // Both time-out codes get the same fixed text, so a time-out reads alike whichever code the
    // stack reports.
    if (code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut) return "the operation timed out (" + std::to_string(code) + ")";
    // Codes outside WinHTTP's range take the system's message table. Only WinHTTP's own codes are
    // looked up in its module below.
    if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return platform::windows_desktop::system_error_text(code);
    wchar_t* buffer = nullptr;
    // The system allocates the buffer (ALLOCATE_BUFFER), so it is released with LocalFree whether
    // or not text came back.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length ? narrow(std::wstring_view(buffer, length)) : std::string();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return (text.empty() ? "WinHTTP error" : text) + " (" + std::to_string(code) + ")";
}

// Reads the calling thread's last error, so it must be called directly after the failing Win32 or
// WinHTTP call.
Error last_error(const std::string& what) { return fail(what + ": " + error_text(GetLastError())); }

std::optional<std::wstring> header_text(HINTERNET request, DWORD query) {
    DWORD size = 0;
    // The first query has no buffer and only learns the needed size in bytes. A missing header
    // fails with some other error and yields nothing.
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    // The first size counts the terminator. The second call reports the bytes written without it,
    // so the resize trims. For "1024": 10 bytes, then 8 bytes, giving 4 characters.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    return text;
}

// The declared length of the body, when the answer declares one that is a number.
std::optional<std::uint64_t> declared_length(HINTERNET request) {
    // The whole text must be decimal digits. "12x", "-1" or a value past 2^64-1 (from_chars
    // reports out of range) all count as no declared length.
    const auto text = header_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!text || text->empty()) return std::nullopt;
    const std::string digits = narrow(*text);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// WinHTTP takes the option's value by address and size, so the DWORD is passed as a pointer to the
// local copy.
Status set_option(HINTERNET handle, DWORD option, DWORD value, const char* what) {
    if (!WinHttpSetOption(handle, option, &value, sizeof value)) return last_error(std::string("cannot set ") + what);
    return {};
}

// With a trusted certificate (tests only), the server must present exactly that certificate.
Status check_certificate(HINTERNET request, const std::vector<BYTE>& trusted) {
    // WinHTTP hands back its own certificate context, which is released below once the comparison
    // is done.
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) || !certificate) {
        return last_error("the server's certificate cannot be read");
    }
    // Lengths are compared first, so std::equal never reads past the encoded certificate.
    const bool same = certificate->cbCertEncoded == trusted.size() &&
                      std::equal(trusted.begin(), trusted.end(), certificate->pbCertEncoded);
    CertFreeCertificateContext(certificate);
    if (!same) return fail("the server's certificate is not the trusted one");
    return {};
}

// The sink learns the declared length before any byte is read, so it can refuse an oversized body
// at once. Reading stops at a zero-length read (the end) or when the sink refuses more; finish
// then decides the outcome.
Status read_body(HINTERNET request, http_policy::BodySink& sink) {
    const std::optional<std::uint64_t> declared = declared_length(request);
    if (Status ok = sink.expect(declared); !ok) return ok;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD read = 0;
        if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
            return last_error("the transfer failed");
        }
        if (read == 0) break;
        if (!sink.take(buffer.data(), read)) break;
    }
    return sink.finish(declared);
}

// Only the first address is checked here; each redirect target is checked by redirect_target,
// which also gets the hop count to enforce the redirect limit. Returns the final status code.
Result<long> transfer(const WinHttpClient::Session& session, const std::string& address, http_policy::BodySink& sink) {
    Result<url::Url> target = url::parse(address);
    if (!target) return fail("not a URL: " + address);
    if (Status ok = http_policy::check_address(*target); !ok) return fail(ok.error());
    for (int redirects = 0;; ++redirects) {
        const url::Url& u = *target;
        std::string host = *u.host;
        // WinHttpConnect takes a bare address, so "[::1]" becomes "::1".
        if (host.front() == '[') host = host.substr(1, host.size() - 2);   // an IPv6 literal
        // The fragment is not sent; the path and query are percent-encoded ASCII already.
        const std::string object = u.pathname() + u.search();

        // With no port in the URL, 443 is used.
        Handle connection(WinHttpConnect(session.handle, wide(host).c_str(), u.port.value_or(INTERNET_DEFAULT_HTTPS_PORT), 0));
        if (!connection) return last_error("cannot reach " + host);
        Handle request(WinHttpOpenRequest(connection.get(), L"GET", wide(object).c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        if (!request) return last_error("cannot make a request for " + u.href());
        // Redirects are ours to check; no cookies, no authentication.
        if (Status ok = set_option(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER,
                                   "the redirect policy");
            !ok)
            return fail(ok.error());
        if (Status ok = set_option(request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                                   WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION, "the request's features");
            !ok)
            return fail(ok.error());
        // The system's checks are switched off only when a trusted certificate is set; the exact
        // comparison after sending replaces them.
        if (!session.trusted_certificate.empty()) {
            // The certificate is compared below, before anything of the answer is read.
            if (Status ok = set_option(request.get(), WINHTTP_OPTION_SECURITY_FLAGS,
                                       SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                           SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE,
                                       "the certificate checks");
                !ok)
                return fail(ok.error());
        }
        if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
            return last_error("cannot send the request to " + host);
        }
        // The certificate is available once the request has been sent and is checked before the
        // response is received.
        if (!session.trusted_certificate.empty()) {
            if (Status ok = check_certificate(request.get(), session.trusted_certificate); !ok) return fail(ok.error());
        }
        if (!WinHttpReceiveResponse(request.get(), nullptr)) return last_error("no answer from " + host);

        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return last_error("the answer has no status");
        }
        // A redirect's Location may be missing; redirect_target then decides the failure. On
        // continue, this hop's request and connection are closed before the next hop opens its
        // own.
        if (http_policy::is_redirect(status)) {
            const auto location = header_text(request.get(), WINHTTP_QUERY_LOCATION);
            Result<url::Url> next = http_policy::redirect_target(
                u, status, location ? std::optional<std::string>(narrow(*location)) : std::nullopt, redirects);
            if (!next) return fail(next.error());
            target = std::move(next);
            continue;
        }
        // Any other status is checked before the body, so a refused answer's body is never read.
        if (Status ok = http_policy::check_status(status); !ok) return fail(ok.error());
        if (Status ok = read_body(request.get(), sink); !ok) return fail(ok.error());
        return static_cast<long>(status);
    }
}

// CRYPT_STRING_BASE64HEADER decodes the Base64 between PEM header lines. The first call learns the
// DER size and the second fills it. An empty or unreadable file fails.
Result<std::vector<BYTE>> read_certificate(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return fail("cannot read " + path_to_utf8(file));
    DWORD size = 0;
    if (text.empty() || !CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                              &size, nullptr, nullptr)) {
        return fail(path_to_utf8(file) + " holds no PEM certificate");
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                              nullptr, nullptr)) {
        return fail(path_to_utf8(file) + " holds no PEM certificate");
    }
    der.resize(size);
    return der;
}

}  // namespace

// The certificate is read before WinHTTP is opened. On any failure return, the unique_ptr's
// Session destructor closes whatever handle was made.
Result<std::shared_ptr<WinHttpClient>> WinHttpClient::create(WinHttpSettings settings) {
    auto session = std::make_unique<Session>();
    if (!settings.trusted_certificate.empty()) {
        auto der = read_certificate(settings.trusted_certificate);
        if (!der) return fail(der.error());
        session->trusted_certificate = std::move(*der);
    }
    const std::wstring agent = wide(http_policy::user_agent());
    if (!settings.proxy.empty()) {
        // WinHTTP names a proxy as "host:port"; it speaks plain HTTP to it.
        std::string_view proxy = settings.proxy;
        if (proxy.starts_with("http://")) proxy.remove_prefix(7);
        while (proxy.ends_with('/')) proxy.remove_suffix(1);
        session->handle = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, wide(proxy).c_str(),
                                      WINHTTP_NO_PROXY_BYPASS, 0);
    } else {
        // The system's proxy settings, as the user's browser has them; the older default where
        // WinHTTP does not know that kind.
        session->handle = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
        // Falls back to WINHTTP_ACCESS_TYPE_DEFAULT_PROXY when the automatic kind cannot be
        // opened.
        if (!session->handle) {
            session->handle = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                          WINHTTP_NO_PROXY_BYPASS, 0);
        }
    }
    if (!session->handle) return last_error("WinHTTP cannot be set up");
    // The settings are in milliseconds. WinHttpSetTimeouts takes resolve, connect, send and
    // receive limits in that order, so connect covers the first two and idle the last two.
    const int connect = static_cast<int>(settings.connect_timeout.count());
    const int idle = static_cast<int>(settings.idle_timeout.count());
    if (!WinHttpSetTimeouts(session->handle, connect, connect, idle, idle)) return last_error("cannot set WinHTTP's time limits");
    // Waiting for a response's headers is also bounded by the idle limit.
    if (Status ok = set_option(session->handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(idle),
                               "the response time limit");
        !ok)
        return fail(ok.error());
    // The settings move into the session only after every step has succeeded.
    session->settings = std::move(settings);
    // The constructor is private, so the object is made with new rather than make_shared.
    return std::shared_ptr<WinHttpClient>(new WinHttpClient(std::move(session)));
}

WinHttpClient::WinHttpClient(std::unique_ptr<Session> session) : session_(std::move(session)) {}

WinHttpClient::~WinHttpClient() = default;

Result<HttpResponse> WinHttpClient::get(const std::string& url, std::uint64_t limit) {
    return http_policy::get_text(limit, [this, &url](http_policy::BodySink& sink) { return transfer(*session_, url, sink); });
}

Status WinHttpClient::download(const std::string& url, const std::filesystem::path& file, std::uint64_t limit) {
    // The existing file, never a link: a reparse point is opened as itself and refused.
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // TRUNCATE_EXISTING opens only a file that already exists and empties it. Share mode 0 keeps
    // anyone else from opening it while it is written.
    if (out == INVALID_HANDLE_VALUE) return last_error("cannot open " + path_to_utf8(file));
    BY_HANDLE_FILE_INFORMATION info{};
    // Besides the open flag, the attributes are checked, so a reparse point is closed and refused
    // before anything is written.
    if (!GetFileInformationByHandle(out, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(out);
        return fail(path_to_utf8(file) + " is not a plain file");
    }
    // WriteFile may write less than asked, so the write loops. Each call is capped at 1 GiB so the
    // count fits a DWORD, and a zero-byte write counts as a failure so the loop cannot spin.
    http_policy::BodySink sink(limit, [out](const char* data, size_t n) {
        while (n > 0) {
            DWORD written = 0;
            if (!WriteFile(out, data, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &written, nullptr) || written == 0) {
                return false;
            }
            data += written;
            n -= written;
        }
        return true;
    });
    auto status = transfer(*session_, url, sink);
    // The file is flushed and closed even after a failed transfer. A transfer error is reported
    // ahead of a flush error.
    const bool flushed = FlushFileBuffers(out) != 0;
    CloseHandle(out);
    if (!status) return fail(status.error());
    if (!flushed) return fail("cannot write " + path_to_utf8(file) + " to disk");
    return {};
}

}  // namespace qm::updater::windows_desktop
