// Finding windows in the tests, as a user would see them: a top-level window once it shows, and
// what its child windows say.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace qm::testing {

// A visible top-level window of that class and title, of this process only when `own` is set,
// once one shows (nullptr when none does within `limit`).
inline HWND wait_for_window(const wchar_t* window_class, const std::wstring& title, bool own,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (HWND w = FindWindowExW(nullptr, nullptr, window_class, title.c_str()); w;
             w = FindWindowExW(nullptr, w, window_class, title.c_str())) {
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            if (IsWindowVisible(w) && (!own || process == GetCurrentProcessId())) return w;
        }
        if (std::chrono::steady_clock::now() > end) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct ChildWindow {
    std::wstring window_class;
    std::wstring text;
};

inline std::vector<ChildWindow> child_windows(HWND window) {
    std::vector<ChildWindow> all;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM found) -> BOOL {
            wchar_t name[64] = {};
            wchar_t text[1024] = {};
            GetClassNameW(child, name, 64);
            GetWindowTextW(child, text, 1024);
            reinterpret_cast<std::vector<ChildWindow>*>(found)->push_back({name, text});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// The texts of the children of one class (compared without regard to case) that have any.
inline std::vector<std::wstring> child_texts(HWND window, const wchar_t* child_class) {
    std::vector<std::wstring> texts;
    for (const ChildWindow& c : child_windows(window)) {
        if (_wcsicmp(c.window_class.c_str(), child_class) == 0 && !c.text.empty()) texts.push_back(c.text);
    }
    return texts;
}

}  // namespace qm::testing
