// The message dialogs of the update flow on Win32, under Wine: the labels they are given on their
// buttons, the confirming one first and the default, over the window the user works in; the
// answer is the button chosen.
#include "port/windows/backend/message_dialog.h"
#include "updater/update_flow.h"
#include "webview2_harness.h"

namespace qm::shell::windows_desktop::testing {
namespace {

using Dialogs = Hosted;

// What an open dialog of this thread shows, read from its windows.
struct Seen {
    std::wstring title;
    HWND owner = nullptr;
    std::vector<std::wstring> buttons;   // left to right
    std::vector<std::wstring> texts;     // the static texts
    std::wstring default_button;
};

std::wstring text_of(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
    if (class_of(window) == L"#32770" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

Seen read(HWND dialog) {
    Seen seen;
    seen.title = text_of(dialog);
    seen.owner = GetWindow(dialog, GW_OWNER);
    std::vector<std::pair<LONG, HWND>> buttons;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring kind = class_of(child);
        if (kind == L"Button") {
            RECT at{};
            GetWindowRect(child, &at);
            buttons.emplace_back(at.left, child);
            if ((GetWindowLongPtrW(child, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) seen.default_button = text_of(child);
        } else if (kind == L"Static" && !text_of(child).empty()) {
            seen.texts.push_back(text_of(child));
        }
    }
    std::sort(buttons.begin(), buttons.end());
    for (const auto& [left, button] : buttons) seen.buttons.push_back(text_of(button));
    return seen;
}

// From inside the dialog's own loop: read the open dialog, then press one of its buttons.
Seen* reading = nullptr;
int pressing = 0;
VOID CALLBACK answer_dialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dialog));
    if (!dialog) return;
    KillTimer(nullptr, timer);
    *reading = read(dialog);
    SendMessageW(GetDlgItem(dialog, pressing), BM_CLICK, 0, 0);
}

// Shows the dialog through the host, reads it and presses the button; the answer it gave.
std::optional<bool> show_and_press(shell::Host& host, const shell::MessageDialog& dialog, int button, Seen& seen) {
    std::optional<bool> answered;
    host.show_message_dialog(dialog, [&](bool confirmed) { answered = confirmed; });
    EXPECT_FALSE(answered.has_value()) << "the dialog shows from the loop, after the call returns";
    reading = &seen;
    pressing = button;
    SetTimer(nullptr, 0, 20, answer_dialog);
    for (int i = 0; i < 200 && !answered; ++i) {
        pump();
        Sleep(10);
    }
    return answered;
}

TEST_F(Dialogs, UpdateAvailableShowsItsTwoLabelledButtonsOverTheWindowTheUserWorksIn) {
    auto plan = spec("main");
    plan.visible = true;
    auto main = open(std::move(plan));
    open("help");   // hidden: not the owner
    const shell::MessageDialog asked = updater::update_available_dialog("2.0.8", "2.0.7");

    Seen seen;
    EXPECT_EQ(show_and_press(*app, asked, kDeclineButton, seen), false);
    EXPECT_EQ(seen.title, L"Update Available");
    EXPECT_EQ(seen.owner, main.hwnd);
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"Install and Restart", L"Later"}));
    EXPECT_EQ(seen.default_button, L"Install and Restart");
    EXPECT_EQ(seen.texts, std::vector<std::wstring>{platform::windows_desktop::wide(asked.message)});

    Seen again;
    EXPECT_EQ(show_and_press(*app, asked, kConfirmButton, again), true);
    EXPECT_EQ(again.buttons, seen.buttons);
}

TEST_F(Dialogs, ADialogWithoutButtonsOfItsOwnHasTheSingleOkAndNoOwnerWhenNoWindowShows) {
    open("main");   // hidden
    Seen seen;
    EXPECT_EQ(show_and_press(*app, updater::up_to_date_dialog("2.0.7"), kConfirmButton, seen), true);
    EXPECT_EQ(seen.title, L"You're up to date");
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_EQ(seen.default_button, L"OK");
    EXPECT_EQ(seen.owner, nullptr);
    EXPECT_EQ(seen.texts, std::vector<std::wstring>{L"Quillmarch 2.0.7 is the latest version."});
}

TEST_F(Dialogs, AnAmpersandInALabelIsShownAsWritten) {
    auto plan = spec("main");
    plan.visible = true;
    open(std::move(plan));
    Seen seen;
    EXPECT_EQ(show_and_press(*app, {"Title", "Message", "Save & Restart", "Not now"}, kDeclineButton, seen), false);
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"Save && Restart", L"Not now"}));   // "&&" shows one "&"
}

}  // namespace
}  // namespace qm::shell::windows_desktop::testing
