// The update component's HTTPS client on Windows: WinHTTP, behind the same interface and with the
// same limits as the Linux client. Only https, redirects included: redirects are followed here, not
// by WinHTTP, each one resolved against the address it came from and refused unless it is https
// (at most 5). Name resolution and connecting get 30 s each; a response, or the next part of a body,
// that does not come within 60 s ends the transfer. Bodies are counted as they arrive and refused
// past their limit (at once when the declared length is already past it). Text crosses into WinHTTP
// as UTF-16 and comes back as UTF-8.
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

namespace qm::updater::windows_desktop {

struct WinHttpSettings {
    std::chrono::milliseconds connect_timeout{30000};   // name resolution, and connecting, each
    std::chrono::milliseconds idle_timeout{60000};      // sending, the response, each part of the body
    int max_redirects = 5;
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
