// The update component's HTTPS client, one per operating system (libcurl on Linux, WinHTTP on
// Windows). Only https is spoken, redirects included; every call is safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace qm::updater {

struct HttpResponse {
    long status = 0;   // 2xx; any other status is a failure
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // GET with a body of at most limit bytes (a longer one is a failure).
    virtual Result<HttpResponse> get(const std::string& url, std::uint64_t limit) = 0;
    // GET into the existing file (replacing what it holds), at most limit bytes; a failure for
    // anything but a complete 2xx answer within the limit.
    virtual Status download(const std::string& url, const std::filesystem::path& file, std::uint64_t limit) = 0;
};

}  // namespace qm::updater
