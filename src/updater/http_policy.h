// What the update component's two HTTPS clients (libcurl on Linux, WinHTTP on Windows) do alike,
// written once; each client carries it out with its own library. Only https is spoken, redirects
// included: a redirect's location is resolved against the address it came from and checked like
// the first address, at most kMaxRedirects times. Name resolution and connecting get kConnectLimit;
// a transfer that moves nothing for kIdleLimit is given up. Every request carries one user agent.
// Only a 2xx answer counts, and its body goes into a sink that refuses it past its limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/http.h"
#include "url/url.h"

namespace qm::updater::http_policy {

inline constexpr int kMaxRedirects = 5;
inline constexpr std::chrono::seconds kConnectLimit{30};
inline constexpr std::chrono::seconds kIdleLimit{60};

// "Quillmarch-Updater/<version>".
std::string user_agent();

// An address the clients may ask: https, with a host, without credentials.
Status check_address(const url::Url& address);
// 301, 302, 303, 307 and 308: the redirects the clients follow.
bool is_redirect(long status);
// Where a redirect leads: its location against the address it came from, checked. `followed` is
// the number of redirects followed before this one; one past kMaxRedirects is a failure.
Result<url::Url> redirect_target(const url::Url& from, long status, const std::optional<std::string>& location,
                                 int followed);
// A 2xx status is an answer; any other a failure.
Status check_status(long status);

// Where a body goes: at most `limit` bytes, handed to `write` as they arrive.
class BodySink {
public:
    using Write = std::function<bool(const char* data, std::size_t size)>;
    BodySink(std::uint64_t limit, Write write);

    // Before the body, its declared length: a failure when it is already past the limit.
    Status expect(std::optional<std::uint64_t> declared);
    // The client's library has refused the body as past the limit by itself.
    Status refuse_as_too_large();
    // The next part of the body; false (the transfer ends) when it goes past the limit or cannot
    // be stored, and failure() says so from then on.
    bool take(const char* data, std::size_t size);
    // After the body: the sink's failure, or a body shorter than it declared.
    Status finish(std::optional<std::uint64_t> declared) const;
    // The sink's own failure, if it refused a part.
    Status failure() const;

    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t limit_;
    std::uint64_t received_ = 0;
    Write write_;
    std::optional<std::string> failure_;
};

// A GET whose body is kept as text: the client's transfer into a sink that appends to it.
using Transfer = std::function<Result<long>(BodySink& sink)>;
Result<HttpResponse> get_text(std::uint64_t limit, const Transfer& transfer);

}  // namespace qm::updater::http_policy
