// The host side of the page-to-host channel: request texts in, reply texts out.
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "shell/ipc_protocol.h"

using namespace qm;
using namespace qm::shell::ipc;

TEST(IpcProtocol, RequestsNeedAWholePositiveIdAndACommandName) {
    struct Case {
        const char* text;
        bool valid;
        std::uint64_t id;
        const char* command;
        const char* args;
    };
    const Case cases[] = {
        {R"({"id":1,"cmd":"desktop_notify","args":{"title":"x"}})", true, 1, "desktop_notify", R"({"title":"x"})"},
        {R"({"id":42,"cmd":"desktop_print"})", true, 42, "desktop_print", "{}"},
        {R"({"id":3.0,"cmd":"c","args":[1,2]})", true, 3, "c", "[1,2]"},
        {R"({"id":9007199254740992,"cmd":"c","args":null})", true, 9007199254740992ULL, "c", "null"},
        {R"({"cmd":"c","id":7,"args":"text"})", true, 7, "c", R"("text")"},
        {R"({"id":0,"cmd":"c"})", false, 0, "", ""},
        {R"({"id":-1,"cmd":"c"})", false, 0, "", ""},
        {R"({"id":1.5,"cmd":"c"})", false, 0, "", ""},
        {R"({"id":"1","cmd":"c"})", false, 0, "", ""},
        {R"({"id":1,"cmd":7})", false, 0, "", ""},
        {R"({"id":1})", false, 0, "", ""},
        {R"([1,"c"])", false, 0, "", ""},
        {"not json", false, 0, "", ""},
        {"", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        const auto request = parse_request(c.text);
        ASSERT_EQ(request.has_value(), c.valid) << c.text;
        if (!request) continue;
        EXPECT_EQ(request->id, c.id) << c.text;
        EXPECT_EQ(request->command, c.command) << c.text;
        EXPECT_EQ(request->args_json, c.args) << c.text;
    }
}

TEST(IpcProtocol, RepliesCarryTheIdAndEitherSuccessOrOneErrorText) {
    EXPECT_EQ(reply_text(5, Status()), R"({"id":5,"ok":true})");
    EXPECT_EQ(reply_text(6, fail("This link can't be opened.")), R"({"id":6,"ok":false,"error":"This link can't be opened."})");
    EXPECT_EQ(reply_text(7, fail("quote \" and \\ and \n")), R"({"id":7,"ok":false,"error":"quote \" and \\ and \n"})");
}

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
    EXPECT_EQ(answer(handler, w, "", R"({"id":2,"cmd":"bad"})"), R"({"id":2,"ok":false,"error":"refused"})");
    EXPECT_EQ(answer(handler, w, "https://quillmarch.com/x", R"({"cmd":"good"})"), std::nullopt);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].window, w);
    EXPECT_EQ(calls[0].page_url, "https://quillmarch.com/x");
    EXPECT_EQ(calls[0].command, "good");
    EXPECT_EQ(calls[0].args_json, R"({"a":1})");
    EXPECT_EQ(calls[1].page_url, "");
}

TEST(IpcProtocol, ThePostMessageBootstrapCarriesTheOneEntryPoint) {
    const std::string script = postmessage_bootstrap();
    EXPECT_EQ(script.find("/*__QM_IPC__*/"), std::string::npos);
    EXPECT_NE(script.find(page_installer()), std::string::npos);
    EXPECT_NE(script.find("window !== window.top"), std::string::npos);
}
