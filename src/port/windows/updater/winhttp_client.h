// The update component's HTTPS client on Windows: the clients' common policy (updater/http_policy.h:
// https only, the redirect limit, the time limits, the user agent, the size-limited body) carried
// out with WinHTTP. Redirects are followed here, not by WinHTTP, as the policy resolves and checks
// them. Name resolution and connecting get the connect limit each; a response, or the next part of
// a body, that does not come within the idle limit ends the transfer. A body is refused at once
// when its declared length is already past its limit. Text crosses into WinHTTP as UTF-16 and
// comes back as UTF-8.
//
// Two seams stand in for the network in tests (the test hooks set them from QM_TEST_PROXY and
// QM_TEST_TRUST_CERT, updater/windows/platform_part.cpp): a named HTTP proxy that every request goes
// through (CONNECT), and a certificate file that is accepted for any host that presents exactly it,
// in place of the system's verification. Product builds set neither.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "updater/http.h"
#include "updater/http_policy.h"

namespace qm::updater::windows_desktop {

struct WinHttpSettings {
    std::chrono::milliseconds connect_timeout{http_policy::kConnectLimit};   // name resolution, and connecting, each
    std::chrono::milliseconds idle_timeout{http_policy::kIdleLimit};   // sending, the response, each part of the body
    std::string proxy;                                  // "http://127.0.0.1:PORT"; empty: the system's proxy
    std::filesystem::path trusted_certificate;          // a PEM file; empty: the system's verification
};

class WinHttpClient final : public HttpClient {
public:
    // A failure when WinHTTP cannot be set up (or the trusted certificate cannot be read).
    static Result<std::shared_ptr<WinHttpClient>> create(WinHttpSettings settings = {});
    ~WinHttpClient() override;
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    Result<HttpResponse> get(const std::string& url, std::uint64_t limit) override;
    Status download(const std::string& url, const std::filesystem::path& file, std::uint64_t limit) override;

    struct Session;

private:
    explicit WinHttpClient(std::unique_ptr<Session> session);
    std::unique_ptr<Session> session_;
};

}  // namespace qm::updater::windows_desktop
