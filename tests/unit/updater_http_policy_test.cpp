// The policy both HTTPS clients of the updater follow: addresses, redirects, statuses, the user
// agent and the size-limited body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/http_policy.h"

namespace qm::updater::http_policy {
namespace {

url::Url parsed(const std::string& text) {
    auto u = url::parse(text);
    EXPECT_TRUE(u.ok()) << text;
    return u.ok() ? *u : url::Url{};
}

TEST(HttpPolicy, OnlyHttpsAddressesWithAHostAndNoCredentials) {
    EXPECT_TRUE(check_address(parsed("https://updates.quillmarch.com/feed.json")).ok());
    EXPECT_TRUE(check_address(parsed("https://[::1]:8443/x")).ok());
    for (const char* refused : {"http://updates.quillmarch.com/feed.json", "ftp://updates.quillmarch.com/x",
                                "https://user:secret@updates.quillmarch.com/x", "https://user@updates.quillmarch.com/x",
                                "file:///etc/passwd"}) {
        EXPECT_FALSE(check_address(parsed(refused)).ok()) << refused;
    }
}

TEST(HttpPolicy, RedirectsAreResolvedCheckedAndLimited) {
    const url::Url from = parsed("https://updates.quillmarch.com/a/feed.json?x=1");
    struct Case {
        long status;
        std::optional<std::string> location;
        int followed;
        std::string expected;   // the next address, or "!" and a part of the failure
    };
    const Case cases[] = {
        {302, "latest.json", 0, "https://updates.quillmarch.com/a/latest.json"},
        {301, "/b/feed.json", 0, "https://updates.quillmarch.com/b/feed.json"},
        {307, "https://cdn.example.org/f?y=2#frag", 4, "https://cdn.example.org/f?y=2#frag"},
        {308, "//cdn.example.org/f", 0, "https://cdn.example.org/f"},
        {302, "http://cdn.example.org/f", 0, "!only https is allowed"},
        {302, "https://u:p@cdn.example.org/f", 0, "!credentials"},
        {302, "https://exa mple.org/", 0, "!not a URL"},
        {303, std::nullopt, 0, "!answered 303 without a location"},
        {302, "latest.json", 5, "!more than 5 redirects"},
    };
    for (const Case& c : cases) {
        auto next = redirect_target(from, c.status, c.location, c.followed);
        if (c.expected.starts_with("!")) {
            ASSERT_FALSE(next.ok()) << c.expected;
            EXPECT_NE(next.error().find(c.expected.substr(1)), std::string::npos) << next.error();
        } else {
            ASSERT_TRUE(next.ok()) << c.expected << ": " << next.error();
            EXPECT_EQ(next->href(), c.expected);
        }
    }
    for (long status : {301, 302, 303, 307, 308}) EXPECT_TRUE(is_redirect(status)) << status;
    for (long status : {200, 300, 304, 305, 306, 404}) EXPECT_FALSE(is_redirect(status)) << status;
}

TEST(HttpPolicy, Only2xxIsAnAnswerAndEveryRequestSaysWhoAsks) {
    for (long status : {200, 204, 299}) EXPECT_TRUE(check_status(status).ok()) << status;
    for (long status : {0, 199, 300, 404, 500}) {
        const Status answer = check_status(status);
        ASSERT_FALSE(answer.ok()) << status;
        EXPECT_EQ(answer.error(), "the server answered " + std::to_string(status));
    }
    EXPECT_EQ(user_agent(), "Quillmarch-Updater/2.0.7");
}

TEST(HttpPolicy, TheSinkTakesTheBodyUpToItsLimitAndNoFurther) {
    std::string stored;
    int writes = 0;
    BodySink sink(10, [&](const char* data, std::size_t size) {
        ++writes;
        stored.append(data, size);
        return true;
    });
    EXPECT_TRUE(sink.expect(std::nullopt).ok());
    EXPECT_TRUE(sink.expect(10).ok());
    EXPECT_TRUE(sink.take("abcdef", 6));
    EXPECT_TRUE(sink.take("ghij", 4));   // exactly the limit
    EXPECT_TRUE(sink.finish(10).ok());
    EXPECT_FALSE(sink.finish(11).ok()) << "shorter than declared";
    EXPECT_FALSE(sink.take("k", 1));
    EXPECT_FALSE(sink.take("", 0)) << "nothing more once refused";
    EXPECT_EQ(stored, "abcdefghij");
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(sink.failure().error(), "the answer is larger than 10 bytes");
    EXPECT_EQ(sink.finish(std::nullopt).error(), "the answer is larger than 10 bytes");
}

TEST(HttpPolicy, TheSinkRefusesADeclaredLengthPastItsLimitAndReportsWhatItCannotStore) {
    BodySink declared(4, [](const char*, std::size_t) { return true; });
    EXPECT_EQ(declared.expect(5).error(), "the answer is larger than 4 bytes");
    EXPECT_FALSE(declared.take("ab", 2));

    BodySink full_disk(100, [](const char*, std::size_t) { return false; });
    EXPECT_FALSE(full_disk.take("ab", 2));
    EXPECT_EQ(full_disk.finish(std::nullopt).error(), "cannot store the answer");

    BodySink short_body(100, [](const char*, std::size_t) { return true; });
    EXPECT_TRUE(short_body.take("abc", 3));
    EXPECT_EQ(short_body.finish(5).error(), "the answer ended after 3 of 5 bytes");
}

TEST(HttpPolicy, GetTextKeepsTheBodyAndPassesFailuresOn) {
    auto answer = get_text(8, [](BodySink& sink) -> Result<long> {
        sink.take("feed", 4);
        sink.take(".json", 5);   // past the limit: refused, the client ends with the sink's failure
        if (Status ok = sink.failure(); !ok) return fail(ok.error());
        return 200L;
    });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "the answer is larger than 8 bytes");

    auto ok = get_text(8, [](BodySink& sink) -> Result<long> {
        sink.take("{}", 2);
        return 203L;
    });
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->status, 203);
    EXPECT_EQ(ok->body, "{}");
}

}  // namespace
}  // namespace qm::updater::http_policy
