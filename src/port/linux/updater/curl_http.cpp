/*
 * Fetches over HTTPS with libcurl for the updater. transfer sets up one easy handle under
 * http_policy's rules (address check, https only, also on redirects, a redirect cap, connect and
 * idle limits, a size limit) and streams the body into a BodySink, then returns the checked status
 * code. get collects text through http_policy::get_text; download writes straight into an existing
 * file and flushes it to disk. init performs libcurl's global setup once per process and requires
 * TLS support.
 */
#include "port/linux/updater/curl_http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "updater/http_policy.h"
#include "url/url.h"

namespace qm::updater::linux_desktop {

namespace {

// libcurl hands size times count bytes; returning anything other than n aborts the transfer.
size_t on_data(char* data, size_t size, size_t count, void* user) {
    const size_t n = size * count;
    return static_cast<http_policy::BodySink*>(user)->take(data, n) ? n : 0;   // 0 ends the transfer
}

// Frees the handle on every return path of transfer.
struct Easy {
    CURL* handle = curl_easy_init();
    ~Easy() { curl_easy_cleanup(handle); }
};

// Built only with QM_TEST_HOOKS: a proxy and a certificate file from the environment, with CAPATH
// cleared so only that file is trusted.
void apply_test_hooks([[maybe_unused]] CURL* handle) {
#ifdef QM_TEST_HOOKS
    if (const char* proxy = std::getenv("QM_TEST_PROXY"); proxy && *proxy) {
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy);
    }
    if (const char* cert = std::getenv("QM_TEST_TRUST_CERT"); cert && *cert) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, cert);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
#endif
}

Result<long> transfer(const std::string& address, http_policy::BodySink& sink) {
    Result<url::Url> target = url::parse(address);
    if (!target) return fail("not a URL: " + address);
    // The address is checked before any connection is made.
    if (Status ok = http_policy::check_address(*target); !ok) return fail(ok.error());
    Easy easy;
    if (!easy.handle) return fail("libcurl cannot make a handle");
    CURL* h = easy.handle;
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent = http_policy::user_agent();
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    // Only https, both for the first request and for every redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(http_policy::kMaxRedirects));
    // Keeps libcurl from using signals, which a multi-threaded process cannot share.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(http_policy::kConnectLimit.count()));
    // Less than one byte a second for that long: nothing moves.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(http_policy::kIdleLimit.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // A declared length past the limit ends the transfer before the body (CURLE_FILESIZE_EXCEEDED).
    if (sink.limit() <= static_cast<std::uint64_t>(INT64_MAX)) {
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit()));
    }
    apply_test_hooks(h);

    const CURLcode rc = curl_easy_perform(h);
    // A declared size past the limit is reported first, then the sink's own failure, then
    // libcurl's error, preferring the error buffer's more detailed text.
    if (rc == CURLE_FILESIZE_EXCEEDED) return fail(sink.refuse_as_too_large().error());
    if (Status ok = sink.failure(); !ok) return fail(ok.error());
    if (rc != CURLE_OK) return fail(*error ? std::string(error) : std::string(curl_easy_strerror(rc)));
    long status = 0;
    // The status is read only after a finished transfer; check_status decides which codes pass.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (Status ok = http_policy::check_status(status); !ok) return fail(ok.error());
    return status;
}

}  // namespace

Status CurlHttpClient::init() {
    static std::once_flag once;
    static CURLcode rc = CURLE_FAILED_INIT;
    // Concurrent first calls run the setup only once; its result is kept, so later calls report
    // the same failure.
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (rc != CURLE_OK) return fail(std::string("libcurl: ") + curl_easy_strerror(rc));
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // Without TLS no https transfer can succeed.
    if (!info || !(info->features & CURL_VERSION_SSL)) return fail("libcurl has no TLS support");
    return {};
}

Result<HttpResponse> CurlHttpClient::get(const std::string& url, std::uint64_t limit) {
    return http_policy::get_text(limit, [&url](http_policy::BodySink& sink) { return transfer(url, sink); });
}

Status CurlHttpClient::download(const std::string& url, const std::filesystem::path& file, std::uint64_t limit) {
    // No O_CREAT, so the file must already exist; O_NOFOLLOW refuses a symbolic link as the final
    // name; the old content is truncated.
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
    http_policy::BodySink sink(limit, [fd](const char* data, size_t n) {
        while (n > 0) {
            const ssize_t written = ::write(fd, data, n);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += written;
            n -= static_cast<size_t>(written);
        }
        return true;
    });
    auto status = transfer(url, sink);
    // Flushed and closed even after a failed transfer; a transfer error is reported ahead of a
    // flush error.
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    if (!status) return fail(status.error());
    if (!flushed) return fail("cannot write " + file.string() + " to disk");
    return {};
}

}  // namespace qm::updater::linux_desktop
