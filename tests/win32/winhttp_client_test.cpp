// The updater's WinHTTP client against the end-to-end fixture service, run under Wine by
// tests/win32/winhttp-fixture.mjs: every request goes through the fixture's proxy (CONNECT) to its
// HTTPS server, whose certificate is trusted the way the test hooks trust it. The fixture's routes
// under /qm-winhttp/ are in that script. Environment: QM_WINHTTP_TEST_PROXY (the proxy's URL),
// QM_WINHTTP_TEST_CERT (the fixture's certificate) and QM_WINHTTP_TEST_OTHER_CERT (another one).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>

#include "common/utf8_path.h"
#include "port/windows/services/win32_text.h"
#include "temp_folder.h"
#include "port/windows/updater/winhttp_client.h"

namespace qm::updater::windows_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::testing::TempFolder;

const std::string kBase = "https://updates.quillmarch.com/qm-winhttp/";

std::wstring variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// The fixture's bytes: byte i of a body is 'a' + i % 26.
std::string pattern(size_t n) {
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

WinHttpSettings fixture_settings() {
    WinHttpSettings settings;
    settings.proxy = platform::windows_desktop::narrow(variable(L"QM_WINHTTP_TEST_PROXY"));
    settings.trusted_certificate = variable(L"QM_WINHTTP_TEST_CERT");
    return settings;
}

std::shared_ptr<WinHttpClient> client(WinHttpSettings settings = fixture_settings()) {
    auto made = WinHttpClient::create(std::move(settings));
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
    return made.ok() ? *made : nullptr;
}

class WinHttp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(variable(L"QM_WINHTTP_TEST_PROXY").empty()) << "run by tests/win32/winhttp-fixture.mjs";
        http = client();
        ASSERT_TRUE(http);
    }
    std::shared_ptr<WinHttpClient> http;
};

TEST_F(WinHttp, GetsTheBodyThroughTheProxyFromTheTrustedServer) {
    for (size_t size : {0u, 1u, 1000u, 200000u}) {
        for (const char* kind : {"bytes", "chunked"}) {
            auto answer = http->get(kBase + kind + "/" + std::to_string(size), 1 << 20);
            ASSERT_TRUE(answer.ok()) << kind << " " << size << ": " << answer.error();
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body, pattern(size)) << kind << " " << size;
        }
    }
    auto empty = http->get(kBase + "status/204", 100);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->status, 204);
    EXPECT_EQ(empty->body, "");
}

TEST_F(WinHttp, AnyStatusButTwoHundredsIsAFailure) {
    for (int status : {304, 400, 401, 404, 500, 503}) {
        auto answer = http->get(kBase + "status/" + std::to_string(status), 100);
        ASSERT_FALSE(answer.ok()) << status;
        EXPECT_NE(answer.error().find("answered " + std::to_string(status)), std::string::npos) << answer.error();
    }
}

TEST_F(WinHttp, BodiesPastTheLimitAreRefused) {
    struct Case {
        std::string path;
        std::uint64_t limit;
        bool ok;
    };
    const Case cases[] = {
        {"bytes/1000", 1000, true},   {"bytes/1000", 999, false},     {"chunked/1000", 1000, true},
        {"chunked/1000", 999, false}, {"chunked/200000", 65536, false}, {"bytes/0", 0, true},
        {"bytes/5000000", 100, false},   // refused on its declared length
    };
    for (const Case& c : cases) {
        auto answer = http->get(kBase + c.path, c.limit);
        EXPECT_EQ(answer.ok(), c.ok) << c.path << " within " << c.limit << ": " << (answer.ok() ? "" : answer.error());
        if (!c.ok && !answer.ok()) {
            EXPECT_NE(answer.error().find("larger than"), std::string::npos) << answer.error();
        }
    }
}

TEST_F(WinHttp, OnlyHttpsIsSpoken) {
    // The fixture's proxy would serve plain http: the script checks that "never" was not asked for.
    for (const char* address : {"http://updates.quillmarch.com/qm-winhttp/never", "ftp://updates.quillmarch.com/qm-winhttp/never",
                                "file:///C:/windows/win.ini", "updates.quillmarch.com/qm-winhttp/never", "",
                                "https://user:secret@updates.quillmarch.com/qm-winhttp/never"}) {
        auto answer = http->get(address, 100);
        EXPECT_FALSE(answer.ok()) << address;
        TempFolder folder;
        const fs::path file = folder.path() / "out";
        std::ofstream(file).put('x');
        EXPECT_FALSE(http->download(address, file, 100).ok()) << address;
    }
}

TEST_F(WinHttp, RedirectsAreFollowedToHttpsOnly) {
    const std::string to_https = kBase + "redirect?status=302&to=" + "https%3A%2F%2Fgroups.quillmarch.com%2Fqm-winhttp%2Fbytes%2F10";
    for (const char* status : {"301", "302", "303", "307", "308"}) {
        auto answer = http->get(kBase + "redirect?status=" + status + "&to=bytes%2F26", 100);   // relative
        ASSERT_TRUE(answer.ok()) << status << ": " << answer.error();
        EXPECT_EQ(answer->body, pattern(26));
    }
    auto other_host = http->get(to_https, 100);
    ASSERT_TRUE(other_host.ok()) << other_host.error();
    EXPECT_EQ(other_host->body, pattern(10));

    auto to_http = http->get(kBase + "redirect?status=302&to=http%3A%2F%2Fupdates.quillmarch.com%2Fqm-winhttp%2Fnever", 100);
    ASSERT_FALSE(to_http.ok());
    EXPECT_NE(to_http.error().find("only https"), std::string::npos) << to_http.error();
    EXPECT_FALSE(http->get(kBase + "redirect?status=302", 100).ok());   // no location
}

TEST_F(WinHttp, AtMostFiveRedirects) {
    auto five = http->get(kBase + "hops/5", 100);
    ASSERT_TRUE(five.ok()) << five.error();
    EXPECT_EQ(five->body, "arrived");
    auto six = http->get(kBase + "hops/6", 100);
    ASSERT_FALSE(six.ok());
    EXPECT_NE(six.error().find("more than 5 redirects"), std::string::npos) << six.error();
}

TEST_F(WinHttp, AnAnswerThatStallsEndsAtTheTimeLimit) {
    WinHttpSettings settings = fixture_settings();
    settings.idle_timeout = 2s;
    auto quick = client(settings);
    ASSERT_TRUE(quick);
    for (const char* path : {"stall-body", "stall-headers"}) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = quick->get(kBase + path, 1000);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(answer.ok()) << path;
        EXPECT_NE(answer.error().find("timed out"), std::string::npos) << path << ": " << answer.error();
        EXPECT_GE(took, 1500ms) << path;
        EXPECT_LT(took, 20s) << path;
    }
}

TEST_F(WinHttp, AnAnswerCutShortIsAFailure) {
    auto answer = http->get(kBase + "cut", 1000);
    EXPECT_FALSE(answer.ok());
}

TEST_F(WinHttp, TextCrossesAsUtf8BothWays) {
    auto answer = http->get(kBase + "echo/Pr\u00fcfung?q=\u00fc&x=\u65e5\u672c#part", 1000);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->body, "/qm-winhttp/echo/Pr%C3%BCfung?q=%C3%BC&x=%E6%97%A5%E6%9C%AC\nQuillmarch-Updater/2.0.7");
    // A percent-encoded location is kept as it is.
    auto redirected = http->get(kBase + "redirect?status=302&to=echo%2F%25C3%25A9t%25C3%25A9", 1000);
    ASSERT_TRUE(redirected.ok()) << redirected.error();
    EXPECT_EQ(redirected->body, "/qm-winhttp/echo/%C3%A9t%C3%A9\nQuillmarch-Updater/2.0.7");
}

TEST_F(WinHttp, DownloadsReplaceTheFilesContent) {
    TempFolder folder;
    const fs::path file = folder.path() / L"\u00dcbung \u65e5\u672c.exe";
    std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
    ASSERT_TRUE(http->download(kBase + "bytes/1000", file, 1000).ok());
    std::ifstream in(file, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, pattern(1000));

    EXPECT_FALSE(http->download(kBase + "bytes/1000", file, 999).ok());
    EXPECT_FALSE(http->download(kBase + "status/404", file, 999).ok());
    EXPECT_FALSE(http->download(kBase + "bytes/10", folder.path() / "missing", 999).ok());   // only an existing file
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

TEST_F(WinHttp, TheSystemRefusesTheTestCertificate) {
    WinHttpSettings settings = fixture_settings();
    settings.trusted_certificate.clear();
    auto verified = client(settings);
    ASSERT_TRUE(verified);
    // Run in a process of its own (winhttp-fixture.mjs): Wine lets a later session reuse what an
    // earlier one set up with the test certificate trusted.
    auto answer = verified->get(kBase + "bytes/10", 100);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("cannot send the request"), std::string::npos) << answer.error();
}

TEST_F(WinHttp, OnlyTheTrustedCertificateIsAccepted) {
    WinHttpSettings settings = fixture_settings();
    settings.trusted_certificate = variable(L"QM_WINHTTP_TEST_OTHER_CERT");
    ASSERT_FALSE(settings.trusted_certificate.empty());
    auto other = client(settings);
    ASSERT_TRUE(other);
    auto answer = other->get(kBase + "bytes/10", 100);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find("not the trusted one"), std::string::npos) << answer.error();

    settings.trusted_certificate = "Z:\\nonexistent\\cert.pem";
    EXPECT_FALSE(WinHttpClient::create(settings).ok());
}

}  // namespace
}  // namespace qm::updater::windows_desktop
