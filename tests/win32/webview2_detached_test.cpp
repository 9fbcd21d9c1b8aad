// Shell::evaluate_detached on WebView2: a hidden controller in the windows' environment on
// about:blank, whose script posts each expression's outcome back by web message.
#include "port/windows/backend/detached_page.h"
#include "webview2_harness.h"

namespace qm::shell::windows_desktop::testing {
namespace {

using Detached = Hosted;

// Both expressions are asked before any hidden page exists, so they wait in order; the environment
// gets a single controller request, answered here only by the test's call to answer.
TEST_F(Detached, TheHiddenPageRunsEachExpressionOnceItsBlankPageHasLoadedAndAnswersByMessage) {
    open("main");   // the environment exists
    std::vector<std::pair<int, bool>> outcomes;
    app->evaluate_detached("Promise.resolve(true)", [&](bool v) { outcomes.emplace_back(1, v); });
    app->evaluate_detached("Promise.resolve(false)", [&](bool v) { outcomes.emplace_back(2, v); });
    EXPECT_EQ(engine->creations, 1) << "the same environment as the windows";
    ASSERT_EQ(engine->environment->requests.size(), 1u);
    HWND host = engine->environment->requests[0].parent;
    EXPECT_FALSE(IsWindowVisible(host));
    auto controller = engine->environment->answer(host);
    ASSERT_TRUE(controller);
    WebView& view = *controller->webview;
    EXPECT_FALSE(controller->visible);
    EXPECT_EQ(view.navigations, (std::vector<std::string>{"about:blank"}));
    EXPECT_TRUE(view.executed.empty()) << "nothing runs before the blank page is there";

    view.source = "about:blank";
    // The queue is released only when NavigationCompleted is raised while the source is
    // about:blank; both scripts then run in the order they were asked, numbered 1 and 2 by
    // detached_script.
    view.NavigationCompleted.raise(view.self(), make<NavigationCompletedArgs>(1, true).get());
    EXPECT_EQ(view.executed, (std::vector<std::string>{detached_script(1, "Promise.resolve(true)"),
                                                       detached_script(2, "Promise.resolve(false)")}));

    // Outcomes come back in any order, matched by number; a message from another page or of
    // another shape is no outcome.
    view.WebMessageReceived.raise(view.self(), make<WebMessageArgs>("https://evil.example/", R"({"probe":1,"value":true})").get());
    // A message from any source other than about:blank is ignored, and so is a probe written as
    // the string "2". Probe 2's false and the first probe 1 true are kept, while the second probe
    // 1 message adds nothing, so exactly two outcomes remain.
    view.WebMessageReceived.raise(view.self(), make<WebMessageArgs>("about:blank", R"({"probe":"2","value":true})").get());
    view.WebMessageReceived.raise(view.self(), make<WebMessageArgs>("about:blank", R"({"probe":2,"value":false})").get());
    view.WebMessageReceived.raise(view.self(), make<WebMessageArgs>("about:blank", R"({"probe":1,"value":true})").get());
    view.WebMessageReceived.raise(view.self(), make<WebMessageArgs>("about:blank", R"({"probe":1,"value":false})").get());
    // Callbacks are posted to the message loop rather than run inside the engine's event, so they
    // appear only after pump, in arrival order: 2 before 1.
    EXPECT_TRUE(outcomes.empty()) << "answers run after the engine's event";
    pump();
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, bool>>{{2, false}, {1, true}}));

    // Once ready, an expression runs at once.
    app->evaluate_detached("probe()", [](bool) {});
    // Numbering continues after the first two, so this is probe 3, and it is executed at once
    // because the blank page has already loaded.
    EXPECT_EQ(view.executed.back(), detached_script(3, "probe()"));
}

TEST_F(Detached, WithoutAHiddenPageEveryExpressionIsFalse) {
    open("main");
    bool answered = false;
    bool outcome = true;
    app->evaluate_detached("Promise.resolve(true)", [&](bool v) {
        answered = true;
        outcome = v;
    });
    // Answering the host's request with E_FAIL leaves no hidden page; the waiting callback is
    // still called, with false, once the loop runs.
    engine->environment->answer(engine->environment->requests.at(0).parent, E_FAIL);
    pump();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(outcome);
}

TEST(DetachedScript, WrapsTheExpressionAndPostsItsOutcomeWithItsNumber) {
    const std::string script = detached_script(7, "fetch(x) // trailing comment");
    // The expression sits on lines of its own inside the parentheses, so a trailing // comment
    // ends at the newline instead of hiding the closing parentheses.
    EXPECT_NE(script.find("Promise.resolve((\nfetch(x) // trailing comment\n    ))"), std::string::npos) << script;
    EXPECT_NE(script.find("window.chrome.webview.postMessage(JSON.stringify({ probe: id, value: value === true }))"),
              std::string::npos);
    // The number is the argument of an immediately invoked function, which the posting code reads
    // as id.
    EXPECT_TRUE(script.ends_with("})(7);")) << script;
}

TEST(DetachedScript, OnlyANumberedBooleanOutcomeIsRead) {
    // Key order does not matter; a negative probe, a string value, a missing value, an array,
    // non-JSON text and empty text each give nullopt.
    EXPECT_EQ(detached_outcome(R"({"probe":3,"value":true})"), (std::pair<std::uint64_t, bool>{3, true}));
    EXPECT_EQ(detached_outcome(R"({"value":false,"probe":4})"), (std::pair<std::uint64_t, bool>{4, false}));
    for (const char* other : {R"({"probe":-1,"value":true})", R"({"probe":3,"value":"true"})", R"({"probe":3})",
                              R"([3,true])", "not json", ""}) {
        EXPECT_EQ(detached_outcome(other), std::nullopt) << other;
    }
}

}  // namespace
}  // namespace qm::shell::windows_desktop::testing
