/*
 * Holds the rules that both HTTPS clients share: the user agent, which addresses may be asked,
 * which statuses count as redirects or answers, and a sink that limits body size. A client checks
 * each redirect with redirect_target, passing how many it has already followed. It feeds body
 * parts to BodySink::take and ends with finish. Once the sink refuses, the refusal sticks: take
 * returns false and failure and finish report the same message from then on.
 */
#include "updater/http_policy.h"

#include <utility>

#include "config/version.h"

namespace qm::updater::http_policy {

std::string user_agent() { return "Quillmarch-Updater/" + std::string(config::app_version()); }

Status check_address(const url::Url& address) {
    // Only the scheme "https" is allowed, with no fallback to plain http.
    if (address.scheme != "https") return fail("only https is allowed: " + address.href());
    if (!address.username.empty() || !address.password.empty()) return fail("the address carries credentials");
    if (!address.host || address.host->empty()) return fail("the address has no host: " + address.href());
    return {};
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<url::Url> redirect_target(const url::Url& from, long status, const std::optional<std::string>& location,
                                 int followed) {
    // followed counts redirects already taken, so a call with followed 0 to 4 may succeed and the
    // call with followed 5 fails. At most five redirects are ever followed.
    if (followed >= kMaxRedirects) return fail("more than " + std::to_string(kMaxRedirects) + " redirects");
    if (!location) return fail("the server answered " + std::to_string(status) + " without a location");
    // A relative location is resolved against the address that answered. The result must then pass
    // the same checks as a first address.
    Result<url::Url> next = url::parse(*location, &from);
    if (!next) return fail("the server redirects to something that is not a URL: " + *location);
    if (Status ok = check_address(*next); !ok) return fail(ok.error());
    return next;
}

Status check_status(long status) {
    if (status < 200 || status > 299) return fail("the server answered " + std::to_string(status));
    return {};
}

BodySink::BodySink(std::uint64_t limit, Write write) : limit_(limit), write_(std::move(write)) {}

Status BodySink::refuse_as_too_large() {
    // Records the message so that later take calls refuse and failure and finish report it.
    failure_ = "the answer is larger than " + std::to_string(limit_) + " bytes";
    return fail(*failure_);
}

Status BodySink::expect(std::optional<std::uint64_t> declared) {
    if (declared && *declared > limit_) return refuse_as_too_large();
    return {};
}

bool BodySink::take(const char* data, std::size_t size) {
    if (failure_) return false;
    // Written as a subtraction so that received_ plus size cannot overflow. received_ never
    // exceeds limit_, so the subtraction cannot wrap. With limit 100, 90 received and a part of
    // 20, 20 is greater than 10 and the part is refused.
    if (size > limit_ - received_) {
        refuse_as_too_large();
        return false;
    }
    if (!write_(data, size)) {
        failure_ = "cannot store the answer";
        return false;
    }
    received_ += size;
    return true;
}

Status BodySink::failure() const {
    if (failure_) return fail(*failure_);
    return {};
}

Status BodySink::finish(std::optional<std::uint64_t> declared) const {
    if (failure_) return fail(*failure_);
    // Any mismatch with the declared length fails. With 1000 declared and 600 received, the
    // message is "the answer ended after 600 of 1000 bytes".
    if (declared && received_ != *declared) {
        return fail("the answer ended after " + std::to_string(received_) + " of " + std::to_string(*declared) + " bytes");
    }
    return {};
}

Result<HttpResponse> get_text(std::uint64_t limit, const Transfer& transfer) {
    HttpResponse response;
    BodySink sink(limit, [&response](const char* data, std::size_t size) {
        response.body.append(data, size);
        return true;
    });
    // The transfer's failure is passed on as it is. On success, the status it returns is stored
    // alongside the body the sink collected.
    auto status = transfer(sink);
    if (!status) return fail(status.error());
    response.status = *status;
    return response;
}

}  // namespace qm::updater::http_policy
