// The host side of the page-to-host channel: request texts in, reply texts out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "os_for_tests.h"
#include "commands/host_commands.h"
#include "fake_shell.h"
#include "shell/ipc_protocol.h"

using namespace qm;
using namespace qm::shell::ipc;

// Each case states what parse_request must yield: the id it can read, whether a request results,
// and the argument text. The cases show that an id must be a positive whole number: 3.0 counts,
// but 0, -1, 1.5 and the string "1" do not. A repeated id key takes the last value, missing args
// read as "{}", and args keep their compact JSON text. Once an id has been read, a bad cmd,
// truncation, trailing text or a bad escape still leave the id. A bad escape placed before the id
// leaves none.
TEST(IpcProtocol, RequestsNeedAWholePositiveIdAndACommandName) {
    struct Case {
        const char* text;
        std::uint64_t id;       // 0: no readable id
        const char* command;    // nullptr: no request
        const char* args;
    };
    const Case cases[] = {
        {R"({"id":1,"cmd":"desktop_notify","args":{"title":"x"}})", 1, "desktop_notify", R"({"title":"x"})"},
        {R"({"id":42,"cmd":"desktop_print"})", 42, "desktop_print", "{}"},
        {R"({"id":3.0,"cmd":"c","args":[1,2]})", 3, "c", "[1,2]"},
        {R"({"id":9007199254740992,"cmd":"c","args":null})", 9007199254740992ULL, "c", "null"},
        {R"({"cmd":"c","id":7,"args":"text"})", 7, "c", R"("text")"},
        {R"( {"id":8,"id":9,"cmd":"c"} )", 9, "c", "{}"},
        // An id but no request: answered with a failure.
        {R"({"id":1,"cmd":7})", 1, nullptr, ""},
        {R"({"id":1})", 1, nullptr, ""},
        {R"({"id":5,"cmd":"c","args":{"title":)", 5, nullptr, ""},
        {R"({"id":6,"cmd":"c"} trailing)", 6, nullptr, ""},
        {R"({"id":7,"cmd":"c","args":{"title":"x\q"}})", 7, nullptr, ""},
        // No readable id: nothing can be answered.
        {R"({"id":0,"cmd":"c"})", 0, nullptr, ""},
        {R"({"id":-1,"cmd":"c"})", 0, nullptr, ""},
        {R"({"id":1.5,"cmd":"c"})", 0, nullptr, ""},
        {R"({"id":"1","cmd":"c"})", 0, nullptr, ""},
        {R"({"args":{"a":"\q"},"id":2,"cmd":"c"})", 0, nullptr, ""},
        {R"({"nested":{"id":3},"cmd":"c")", 0, nullptr, ""},
        {R"([1,"c"])", 0, nullptr, ""},
        {"not json", 0, nullptr, ""},
        {"", 0, nullptr, ""},
    };
    for (const Case& c : cases) {
        const ParsedRequest parsed = parse_request(c.text);
        // value_or(0) folds a missing id into 0, which is why the table uses 0 for "no readable
        // id"; a real id of 0 is itself rejected, so the two never clash.
        EXPECT_EQ(parsed.id.value_or(0), c.id) << c.text;
        // ASSERT ends the test here, so a request that should not exist is never dereferenced
        // below.
        ASSERT_EQ(parsed.request.ok(), c.command != nullptr) << c.text;
        if (!parsed.request) continue;
        // The id is checked twice, on ParsedRequest and on the request it holds, and both must
        // match the table.
        EXPECT_EQ(parsed.request->id, c.id) << c.text;
        EXPECT_EQ(parsed.request->command, c.command) << c.text;
        EXPECT_EQ(parsed.request->args_json, c.args) << c.text;
    }
}

// JSON.stringify writes a string cut inside a surrogate pair with a lone surrogate escape.
TEST(IpcProtocol, LoneSurrogatesReadAsTheReplacementCharacter) {
    // The title is written exactly as the page's JSON escapes would produce it, so the parser, not
    // the C++ compiler, decodes each escape.
    struct Case {
        const char* title;      // as the page's JSON text has it
        const char* expected;   // the title as the command reads it
    };
    // A doubled high surrogate before a pair replaces only the first one. An escaped backslash
    // keeps the following letters literal. A raw invalid byte outside any escape is replaced too.
    const Case cases[] = {
        {R"(cut \ud83d)", "cut \xEF\xBF\xBD"},
        {R"(\ud83d\ude00 pair)", "\xF0\x9F\x98\x80 pair"},
        {R"(\uD83D\uDE00 upper case)", "\xF0\x9F\x98\x80 upper case"},
        {R"(\ude00 low alone)", "\xEF\xBF\xBD low alone"},
        {R"(\ude00\ud83d reversed)", "\xEF\xBF\xBD\xEF\xBF\xBD reversed"},
        {R"(\ud83d\u0041 high then A)", "\xEF\xBF\xBD" "A high then A"},
        {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"(\\ud83d escaped backslash)", R"(\ud83d escaped backslash)"},
        {R"(\"\ud83d after a quote)", "\"\xEF\xBF\xBD after a quote"},
        {"raw \xFF byte", "raw \xEF\xBF\xBD byte"},
    };
    for (const Case& c : cases) {
        // The title is spliced raw between quotes inside args, so each case runs through the full
        // request parse.
        const std::string text = std::string(R"({"id":1,"cmd":"desktop_notify","args":{"title":")") + c.title + "\"}}";
        const ParsedRequest parsed = parse_request(text);
        ASSERT_TRUE(parsed.request.ok()) << text;
        // Re-parsing args_json checks that the replaced text was written back as valid JSON with
        // valid UTF-8, as a command would read it.
        const auto args = nlohmann::json::parse(parsed.request->args_json);
        EXPECT_EQ(args.at("title").get<std::string>(), c.expected) << text;
    }
    // Outside strings an escape is no escape: the text stays malformed.
    EXPECT_FALSE(parse_request(R"({"id":1,"cmd":"c","args":\ud83d})").request.ok());
}

namespace {

// Depth 3 gives "[[[]]]", exactly three nested levels.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(IpcProtocol, NestingIsLimitedAndATooDeepRequestWithAnIdIsAnswered) {
    // The request object is the first level, its arguments the second.
    const auto at_limit = parse_request(R"({"id":1,"cmd":"c","args":)" + nested_arrays(kMaxRequestDepth - 1) + "}");
    // With the request object as level one, kMaxRequestDepth - 1 arrays reach exactly the limit,
    // which is accepted and passed through unchanged.
    ASSERT_TRUE(at_limit.request.ok());
    EXPECT_EQ(at_limit.request->args_json, nested_arrays(kMaxRequestDepth - 1));

    // One level more must fail. The second text puts the too-deep args first, inside an extra
    // object and before the id, so the parser must keep scanning past the depth failure to still
    // find id 2.
    for (const std::string& text : {R"({"id":2,"cmd":"c","args":)" + nested_arrays(kMaxRequestDepth) + "}",
                                    R"({"args":{"a":)" + nested_arrays(kMaxRequestDepth) + R"(},"cmd":"c","id":2})"}) {
        const auto parsed = parse_request(text);
        EXPECT_EQ(parsed.id, std::optional<std::uint64_t>(2));
        ASSERT_FALSE(parsed.request.ok());
        // The message is matched on the literal 64, so this check assumes kMaxRequestDepth is 64.
        EXPECT_NE(parsed.request.error().find("nested more than 64 levels"), std::string::npos) << parsed.request.error();
    }
}

// 100,000 nested arrays are a 200 KB text that any page can post. The host reads them on a
// stack of 1 MiB (a Windows thread's) without a crash, answers the request with a failure, and
// no command sees them.
TEST(IpcProtocol, DeepNestingIsAnsweredOnAOneMebibyteStack) {
    qm::testing::FakeShell fake;
    auto* w = fake.add("main", "https://quillmarch.com/dashboard");
    state::AppState state{state::Persisted{}};
    shell::Context ctx{fake, state};
    // Counts the requests that actually reach dispatch.
    int handled = 0;
    const shell::IpcHandler handler = [&](const shell::IpcCall& call) -> Status {
        ++handled;
        return commands::dispatch(ctx, call);
    };
    // The same depth serves every case below, opened and closed in different places.
    const std::string deep = nested_arrays(100000);
    // Each pair holds a request text and the prefix its reply must start with. Requests 11 to 13
    // place the deep arrays at the end, at the start and inside an object. Request 15 is well
    // formed and must still succeed afterwards.
    const std::vector<std::pair<std::string, std::string>> requests = {
        {R"({"id":11,"cmd":"desktop_notify","args":)" + deep + "}", R"({"id":11,"ok":false)"},
        {R"({"args":)" + deep + R"(,"cmd":"desktop_notify","id":12})", R"({"id":12,"ok":false)"},
        {R"({"id":13,"cmd":"desktop_notify","args":{"title":)" + deep + "}}", R"({"id":13,"ok":false)"},
        // Unbalanced: still read to its end without recursion.
        {R"({"id":14,"cmd":"desktop_notify","args":)" + std::string(100000, '['), R"({"id":14,"ok":false)"},
        {R"({"id":15,"cmd":"desktop_notify","args":{"title":"fits"}})", R"({"id":15,"ok":true})"},
    };
    std::vector<std::optional<std::string>> replies;
    // 1u << 20 is 1,048,576 bytes. Every answer runs on that thread, so a parser that recursed
    // once per level would overflow there.
    const Status ran = qm::testing::run_on_thread_with_stack(1u << 20, [&] {
        for (const auto& [text, reply] : requests) replies.push_back(answer(handler, w->window, "https://quillmarch.com/x", text));
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_EQ(replies.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        ASSERT_TRUE(replies[i].has_value()) << i;
        // rfind with position 0 succeeds only at the start, so this is a prefix test. The error
        // field that follows in failure replies is not checked here.
        EXPECT_EQ(replies[i]->rfind(requests[i].second, 0), 0u) << *replies[i];
    }
    // Only request 15 reaches the handler, and its notification shows the title arriving through
    // commands::dispatch at the fake platform.
    EXPECT_EQ(handled, 1);
    ASSERT_EQ(fake.fake_platform.notifications.size(), 1u);
    EXPECT_EQ(fake.fake_platform.notifications[0].title, "fits");
}

TEST(IpcProtocol, RepliesCarryTheIdAndEitherSuccessOrOneErrorText) {
    // A success reply has no error key. A failure reply adds error after ok, escaping quote,
    // backslash and newline as JSON requires.
    EXPECT_EQ(reply_text(5, Status()), R"({"id":5,"ok":true})");
    EXPECT_EQ(reply_text(6, fail("This link can't be opened.")), R"({"id":6,"ok":false,"error":"This link can't be opened."})");
    EXPECT_EQ(reply_text(7, fail("quote \" and \\ and \n")), R"({"id":7,"ok":false,"error":"quote \" and \\ and \n"})");
}

// answer parses the text, passes the window and page URL with the parsed fields to the handler,
// and turns the Status into reply text.
TEST(IpcProtocol, AnswerHandsTheCallToTheHandlerWithTheWindowAndPage) {
    qm::testing::FakeShell fake;
    shell::Window* w = fake.add("main", "https://quillmarch.com/dashboard")->window;
    std::vector<shell::IpcCall> calls;
    const shell::IpcHandler handler = [&](const shell::IpcCall& call) -> Status {
        calls.push_back(call);
        if (call.command == "bad") return fail("refused");
        return {};
    };
    EXPECT_EQ(answer(handler, w, "https://quillmarch.com/x", R"({"id":1,"cmd":"good","args":{"a":1}})"),
              R"({"id":1,"ok":true})");
    // An empty page URL is passed through unchanged rather than refused.
    EXPECT_EQ(answer(handler, w, "", R"({"id":2,"cmd":"bad"})"), R"({"id":2,"ok":false,"error":"refused"})");
    // With no id there is nothing to answer: the result is nullopt and the handler is not called.
    EXPECT_EQ(answer(handler, w, "https://quillmarch.com/x", R"({"cmd":"good"})"), std::nullopt);
    // Parse failures that still carry an id get fixed error texts without reaching the handler.
    EXPECT_EQ(answer(handler, w, "https://quillmarch.com/x", R"({"id":3,"cmd":"good","args":{"a":)"),
              R"({"id":3,"ok":false,"error":"the request is not valid JSON"})");
    EXPECT_EQ(answer(handler, w, "https://quillmarch.com/x", R"({"id":4})"),
              R"({"id":4,"ok":false,"error":"the request names no command"})");
    // Only ids 1 and 2 were well-formed requests, so only they reached the handler.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].window, w);
    EXPECT_EQ(calls[0].page_url, "https://quillmarch.com/x");
    EXPECT_EQ(calls[0].command, "good");
    EXPECT_EQ(calls[0].args_json, R"({"a":1})");
    EXPECT_EQ(calls[1].page_url, "");
}

TEST(IpcProtocol, ThePostMessageBootstrapCarriesTheOneEntryPoint) {
    const std::string script = postmessage_bootstrap();
    // The placeholder marker must not survive in the built script.
    EXPECT_EQ(script.find("/*__QM_IPC__*/"), std::string::npos);
    EXPECT_NE(script.find(page_installer()), std::string::npos);
    // The script must test whether it runs in the top window.
    EXPECT_NE(script.find("window !== window.top"), std::string::npos);
}
