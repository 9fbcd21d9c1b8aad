// The update component's HTTPS client on Linux: the clients' common policy (updater/http_policy.h:
// https only, the redirect limit, the time limits, the user agent, the size-limited body) carried
// out with libcurl, which follows the redirects itself. In a build with the test hooks,
// QM_TEST_PROXY and QM_TEST_TRUST_CERT apply as they do for the web engine.
#pragma once

#include "updater/http.h"

namespace qm::updater::linux_desktop {

class CurlHttpClient final : public HttpClient {
public:
    // Sets up libcurl for the process; a failure ends start-up.
    static Status init();

    Result<HttpResponse> get(const std::string& url, std::uint64_t limit) override;
    Status download(const std::string& url, const std::filesystem::path& file, std::uint64_t limit) override;
};

}  // namespace qm::updater::linux_desktop
