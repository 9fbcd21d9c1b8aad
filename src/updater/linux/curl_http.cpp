/*
 * Fetches HTTPS answers with libcurl, into memory or into an existing file, never storing more
 * than a caller-given byte limit. get and download each build a Sink whose write callback appends
 * to a string or writes to an open descriptor. They then hand it to transfer, which sets up one
 * easy handle and runs it, while on_data enforces the limit and records storage failures in the
 * Sink's flags. init must succeed before either call, since it does libcurl's process-wide setup
 * once and refuses a libcurl without TLS.
 */
#include "updater/linux/curl_http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "config/version.h"

namespace qm::updater::linux_desktop {

namespace {

// Where the body goes: a bounded sink that refuses more than limit bytes.
struct Sink {
    // limit is the total number of bytes allowed, and received counts those stored so far.
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    // These flags let transfer tell its own refusals apart from network errors, which libcurl
    // reports alike as a failed write.
    bool over_limit = false;
    bool write_failed = false;
    std::function<bool(const char*, size_t)> write;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // The check runs before writing, so a chunk that would cross the limit is refused whole: with
    // limit 100 and 90 received, a 20-byte chunk ends the transfer and none of it is stored.
    if (sink->received + n > sink->limit) {
        sink->over_limit = true;
        return 0;   // ends the transfer
    }
    if (!sink->write(data, n)) {
        sink->write_failed = true;
        return 0;
    }
    sink->received += n;
    return n;
}

struct Easy {
    // curl_easy_init can return null; transfer checks for that before use.
    CURL* handle = curl_easy_init();
    ~Easy() { curl_easy_cleanup(handle); }
};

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

Result<long> transfer(const std::string& url, Sink& sink) {
    Easy easy;
    if (!easy.handle) return fail("libcurl cannot make a handle");
    CURL* h = easy.handle;
    char error[CURL_ERROR_SIZE] = {};
    const std::string agent = "Quillmarch-Updater/" + std::string(config::app_version());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Only HTTPS is allowed, for the first request and for each redirect.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // curl_off_t is signed, so a limit above INT64_MAX is enforced by on_data alone.
    if (sink.limit <= static_cast<std::uint64_t>(INT64_MAX)) {
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
    }
    apply_test_hooks(h);

    const CURLcode rc = curl_easy_perform(h);
    // The Sink's flags are checked before rc, because a refused chunk also makes curl_easy_perform
    // fail, and its generic message would hide the real cause.
    if (sink.over_limit) return fail("the answer is larger than " + std::to_string(sink.limit) + " bytes");
    if (sink.write_failed) return fail("cannot store the answer");
    if (rc != CURLE_OK) return fail(*error ? std::string(error) : std::string(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // After redirects this is the final answer's status; anything outside 200 to 299 is a failure.
    if (status < 200 || status > 299) return fail("the server answered " + std::to_string(status));
    return status;
}

}  // namespace

Status CurlHttpClient::init() {
    static std::once_flag once;
    static CURLcode rc = CURLE_FAILED_INIT;
    // call_once runs the global setup once per process, even across threads, and keeps its result
    // for every later call.
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (rc != CURLE_OK) return fail(std::string("libcurl: ") + curl_easy_strerror(rc));
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_SSL)) return fail("libcurl has no TLS support");
    return {};
}

Result<HttpResponse> CurlHttpClient::get(const std::string& url, std::uint64_t limit) {
    HttpResponse response;
    Sink sink;
    sink.limit = limit;
    sink.write = [&response](const char* data, size_t n) {
        response.body.append(data, n);
        return true;
    };
    auto status = transfer(url, sink);
    if (!status) return fail(status.error());
    response.status = *status;
    return response;
}

Status CurlHttpClient::download(const std::string& url, const std::filesystem::path& file, std::uint64_t limit) {
    // The file must already exist, since there is no O_CREAT. O_NOFOLLOW refuses a symbolic link
    // as the final component, and O_TRUNC drops any earlier content.
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
    Sink sink;
    sink.limit = limit;
    sink.write = [fd](const char* data, size_t n) {
        // This loops because write may store fewer bytes than asked, and it retries when a signal
        // interrupts it.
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
    };
    auto status = transfer(url, sink);
    // The file is flushed and closed even after a failed transfer, so the descriptor does not
    // outlive the call; the transfer error is reported first.
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    if (!status) return fail(status.error());
    if (!flushed) return fail("cannot write " + file.string() + " to disk");
    return {};
}

}  // namespace qm::updater::linux_desktop
