// The second-launch hand-off: the message window, the payload's data identifiers, and two
// real processes finding each other through the mutex and the window.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <random>
#include <thread>

#include "common/utf8_path.h"
#include "own_windows.h"
#include "port/windows/services/hand_off_window.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/services/window_owner.h"
#include "temp_folder.h"

namespace qm::platform::windows_desktop {
namespace {

using links::SecondLaunch;

// A fresh identifier per test, so that no run meets another's mutex or window.
std::string test_identifier() {
    // Seeded once per process: the process id keeps test processes that run at the same time
    // apart, and the random part, below 1000000, keeps the tests within one process apart.
    static std::mt19937_64 random{std::random_device{}()};
    return "com.quillmarch.test" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(random() % 1000000);
}

// Pumps this thread's messages until the condition holds or the time runs out.
template <class F>
bool wait_for(F condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before any pumping, so one that already holds returns true at once;
    // the deadline is looked at only after it fails.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// SendMessageW blocks until the window procedure returns, and its result comes back here; the
// tests read a nonzero result as the payload having been taken.
LRESULT send_copy_data(HWND window, ULONG_PTR id, const std::string& payload) {
    COPYDATASTRUCT data{};
    data.dwData = id;
    data.cbData = static_cast<DWORD>(payload.size());
    // lpData is a non-const pointer; the receiver of WM_COPYDATA is meant to treat the data as
    // read-only.
    data.lpData = const_cast<char*>(payload.data());
    return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

TEST(SingleInstance, NamesDeriveFromTheIdentifier) {
    const SingleInstanceNames names = single_instance_names("com.quillmarch.desktop");
    EXPECT_EQ(names.mutex, L"com.quillmarch.desktop-sim");
    EXPECT_EQ(names.window_class, L"com.quillmarch.desktop-sic");
    EXPECT_EQ(names.window_title, L"com.quillmarch.desktop-siw");
}

TEST(SingleInstance, TheRunningShellHasAnInvisibleMessageWindowThatDecodesBothIdentifiers) {
    const std::string id = test_identifier();
    std::vector<SecondLaunch> received;
    // The claiming process's own launch is empty here; the callback records every launch the
    // window hands on.
    auto claim = SingleInstance::claim(id, SecondLaunch{}, [&](const SecondLaunch& l) { received.push_back(l); });
    ASSERT_TRUE(claim.ok()) << claim.error();
    ASSERT_TRUE(claim->primary);
    EXPECT_EQ(claim->handover, SingleInstance::Handover::None);
    HWND window = claim->primary->window();

    const SingleInstanceNames names = single_instance_names(id);
    EXPECT_EQ(FindWindowW(names.window_class.c_str(), names.window_title.c_str()), window);
    EXPECT_FALSE(IsWindowVisible(window));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    // Checks that every bit of kMessageWindowExStyle is set, not merely one of them.
    EXPECT_EQ(ex_style & kMessageWindowExStyle, kMessageWindowExStyle);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_VISIBLE);

    // Non-ASCII folder names, an empty argument and a four-byte UTF-8 character make
    // encode_second_launch and the decoding round-trip every byte.
    const SecondLaunch launch{"C:\\Users\\\u00e9l\u00e8ve\\\u65e5\u672c", {"C:\\q.exe", "quillmarch://schedules", "", "\U0001F600"}};
    // The window is on this thread, so SendMessageW calls its procedure directly and the callback
    // has run before the next line.
    EXPECT_TRUE(send_copy_data(window, 1543, links::encode_second_launch(launch)));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_directory, launch.working_directory);
    EXPECT_EQ(received[0].arguments, launch.arguments);

    // The older message: read up to its first zero byte, split at "|".
    EXPECT_TRUE(send_copy_data(window, 1542, std::string("C:\\w|C:\\q.exe|quillmarch://x\0ignored", 35)));
    // The explicit length carries the zero byte and the bytes after it into the payload, so this
    // checks that decoding stops at the zero byte; the first field becomes the working directory
    // and the rest the arguments.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].working_directory, "C:\\w");
    EXPECT_EQ(received[1].arguments, (std::vector<std::string>{"C:\\q.exe", "quillmarch://x"}));

    // Any other identifier is ignored, including one whose low 32 bits read 1543.
    for (ULONG_PTR other : {ULONG_PTR{0}, ULONG_PTR{1541}, ULONG_PTR{1544}, (ULONG_PTR{1} << 32) | 1543}) {
        // (1 << 32) | 1543 differs from 1543 only above bit 31 of a 64-bit ULONG_PTR, so the
        // identifier must be compared whole.
        EXPECT_FALSE(send_copy_data(window, other, links::encode_second_launch(launch))) << other;
    }
    // None of the rejected messages reached the callback.
    EXPECT_EQ(received.size(), 2u);
}

TEST(SingleInstance, ALaterClaimHandsItsLaunchToTheRunningShell) {
    const std::string id = test_identifier();
    std::vector<SecondLaunch> received;
    auto first = SingleInstance::claim(id, SecondLaunch{}, [&](const SecondLaunch& l) { received.push_back(l); });
    ASSERT_TRUE(first.ok() && first->primary);
    const SecondLaunch launch{"D:\\work", {"C:\\q.exe", "quillmarch://g/team"}};
    // Same identifier and same thread: the second claim finds the first's window and delivers to
    // it, so its own callback must never run.
    auto second = SingleInstance::claim(id, launch, [](const SecondLaunch&) { ADD_FAILURE() << "not the running shell"; });
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second->primary);
    EXPECT_EQ(second->handover, SingleInstance::Handover::Delivered);
    // Delivery ran the first claim's callback synchronously, inside the second claim.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].arguments, launch.arguments);
    // Once the running shell is gone, the next launch is the running shell itself.
    first->primary.reset();
    // The reset above let go of what made the first claim the running shell, so this claim becomes
    // the running shell itself.
    auto third = SingleInstance::claim(id, launch, [](const SecondLaunch&) {});
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(third->primary);
}

TEST(SingleInstance, TheCoreClaimKeepsLaunchesThatArriveBeforeItListens) {
    const std::string id = test_identifier();
    // Unlike SingleInstance::claim, this claim is made with no callback; launches wait in it until
    // listen is called.
    auto claim = claim_single_instance_as(id, {"C:\\q.exe"});
    ASSERT_TRUE(claim.ok()) << claim.error();
    ASSERT_TRUE(claim->running);
    const SingleInstanceNames names = single_instance_names(id);
    HWND window = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    ASSERT_TRUE(window);
    const SecondLaunch early{"C:\\a", {"C:\\q.exe", "quillmarch://early"}};
    const SecondLaunch later{"C:\\b", {"C:\\q.exe", "quillmarch://later"}};
    // Accepted before anyone listens: the payload is kept, not dropped.
    EXPECT_TRUE(send_copy_data(window, 1543, links::encode_second_launch(early)));
    std::vector<platform::IncomingLaunch> received;
    // listen hands the kept launch over inside this call, before it returns.
    claim->running->listen([&](const platform::IncomingLaunch& l) { received.push_back(l); });
    ASSERT_EQ(received.size(), 1u);   // handed over as soon as the shell listens
    EXPECT_EQ(received[0].launch.arguments, early.arguments);
    EXPECT_EQ(received[0].startup_token, "");
    EXPECT_TRUE(send_copy_data(window, 1543, links::encode_second_launch(later)));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].launch.working_directory, "C:\\b");
    // A later process under the same identifier hands over and holds nothing.
    auto second = claim_single_instance_as(id, {"C:\\q.exe"});
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->running);
    EXPECT_EQ(received.size(), 3u);
}

// Another thread of this process owning the single-instance mutex, as another process would: a
// mutex is owned by a thread, and the thread that owns it could take it again. The thread ends,
// abandoning the mutex, after `hold` or when the holder is destroyed.
class MutexHolder {
public:
    explicit MutexHolder(const std::wstring& name, std::chrono::milliseconds hold = std::chrono::minutes(1),
                         const wchar_t* security = nullptr)
        : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        // The constructor waits on this event, so ok() is read only after the thread has made its
        // CreateMutexW call and stored mutex_.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, name, hold, security, ready] {
            SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
            if (security) ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1,
                                                                               &attributes.lpSecurityDescriptor, nullptr);
            // Initial ownership is requested; a fresh identifier means the mutex is new, so this
            // thread owns it.
            mutex_ = CreateMutexW(security ? &attributes : nullptr, TRUE, name.c_str());
            SetEvent(ready);
            // Ends on stop_ or after hold; the thread then exits without ReleaseMutex, which
            // abandons the mutex, and the next waiter gets WAIT_ABANDONED.
            WaitForSingleObject(stop_, static_cast<DWORD>(hold.count()));
            LocalFree(attributes.lpSecurityDescriptor);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~MutexHolder() {
        // Stops the thread's wait early; it must be joined before its mutex handle is closed.
        SetEvent(stop_);
        thread_.join();
        if (mutex_) CloseHandle(mutex_);
        CloseHandle(stop_);
    }
    bool ok() const { return mutex_ != nullptr; }

private:
    HANDLE stop_;
    HANDLE mutex_ = nullptr;
    std::thread thread_;
};

TEST(SingleInstance, AMutexWithoutAWindowIsSearchedFortyTimesThenGivenUp) {
    const std::string id = test_identifier();
    // The mutex exists and is owned, but no window carries the shell's names, so the claim can
    // only search and give up.
    MutexHolder shell(single_instance_names(id).mutex);
    ASSERT_TRUE(shell.ok());
    const auto start = std::chrono::steady_clock::now();
    auto claim = SingleInstance::claim(id, SecondLaunch{}, [](const SecondLaunch&) {});
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(claim.ok());
    EXPECT_FALSE(claim->primary);
    EXPECT_EQ(claim->handover, SingleInstance::Handover::NoWindow);
    // At least every attempt with its interval, less 50 ms of slack for timer granularity.
    EXPECT_GE(waited, kFindAttempts * kFindInterval - std::chrono::milliseconds(50));
}

// The installer waits for the mutex and must not wake while the shell's process, and with it the
// program's file, is still there: the shell owns the mutex until its thread ends.
TEST(SingleInstance, TheRunningShellOwnsItsMutexUntilItsThreadEnds) {
    const std::string id = test_identifier();
    HANDLE installer = nullptr;
    HANDLE destroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread shell([&] {
        auto claim = SingleInstance::claim(id, SecondLaunch{}, [](const SecondLaunch&) {});
        // Opened without ownership while this thread owns the mutex, as an installer waiting for
        // the shell would open it.
        if (claim.ok() && claim->primary) installer = CreateMutexW(nullptr, FALSE, single_instance_names(id).mutex.c_str());
        if (claim.ok()) claim->primary.reset();   // as run() ends
        SetEvent(destroyed);
        // Keeps the owning thread alive after the claim is gone, as a process still exiting would.
        WaitForSingleObject(end, 10000);          // the rest of the process's exit
    });
    WaitForSingleObject(destroyed, INFINITE);
    ASSERT_TRUE(installer);
    // The claim is destroyed, yet its thread still owns the mutex: the installer's wait times out.
    EXPECT_EQ(WaitForSingleObject(installer, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(end);
    shell.join();
    // Once the thread has ended, the wait succeeds as abandoned and grants ownership, hence the
    // ReleaseMutex below.
    EXPECT_EQ(WaitForSingleObject(installer, 2000), static_cast<DWORD>(WAIT_ABANDONED));
    ReleaseMutex(installer);
    CloseHandle(installer);
    CloseHandle(destroyed);
    CloseHandle(end);
}

TEST(SingleInstance, ALaunchBecomesTheRunningShellWhenTheShellEndsDuringTheSearch) {
    const std::string id = test_identifier();
    // The holder abandons the mutex after 300 ms, while the claim is still searching for a window.
    MutexHolder ending(single_instance_names(id).mutex, std::chrono::milliseconds(300));
    ASSERT_TRUE(ending.ok());
    std::vector<SecondLaunch> received;
    auto claim = SingleInstance::claim(id, SecondLaunch{}, [&](const SecondLaunch& l) { received.push_back(l); });
    ASSERT_TRUE(claim.ok()) << claim.error();
    ASSERT_TRUE(claim->primary);
    EXPECT_EQ(claim->handover, SingleInstance::Handover::None);
    // It is the running shell: a later launch reaches it.
    auto later = SingleInstance::claim(id, SecondLaunch{"C:\\w", {"C:\\q.exe"}}, [](const SecondLaunch&) {});
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->handover, SingleInstance::Handover::Delivered);
    // The later claim's delivery ran this thread's callback during that claim.
    EXPECT_EQ(received.size(), 1u);
}

// A window with the running shell's names that records what it receives, on this thread.
class StandInShellWindow {
public:
    // A window with the shell's class name and title, so a lookup by those names finds it.
    explicit StandInShellWindow(const std::string& id) : names_(single_instance_names(id)) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &StandInShellWindow::procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = names_.window_class.c_str();
        RegisterClassExW(&window_class);
        window_ = CreateWindowExW(0, names_.window_class.c_str(), names_.window_title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Set after creation: messages that come before it find no pointer and go to
        // DefWindowProcW.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    ~StandInShellWindow() {
        DestroyWindow(window_);
        UnregisterClassW(names_.window_class.c_str(), GetModuleHandleW(nullptr));
    }
    HWND window() const { return window_; }
    std::vector<std::string> payloads;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<StandInShellWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_COPYDATA && self) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            // lpData is valid only while the message is handled, so the bytes are copied.
            self->payloads.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
            return TRUE;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
    SingleInstanceNames names_;
    HWND window_ = nullptr;
};

// A shell running elevated made its mutex with its own token's default security, which a launch
// that is not elevated may not open: CreateMutexW fails with ERROR_ACCESS_DENIED. Here a mutex that
// grants nobody anything stands for it.
TEST(SingleInstance, AMutexThatCannotBeOpenedStillMeansARunningShellToHandOverTo) {
    const std::string id = test_identifier();
    // "D:P" is a protected DACL with no entries: no one is granted any access to the mutex.
    MutexHolder elevated(single_instance_names(id).mutex, std::chrono::minutes(1), L"D:P");
    ASSERT_TRUE(elevated.ok());
    // Even this process, under the same user, cannot open it, as a launch that is not elevated
    // could not open an elevated shell's mutex.
    ASSERT_FALSE(CreateMutexW(nullptr, TRUE, single_instance_names(id).mutex.c_str()));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    StandInShellWindow shell(id);
    const SecondLaunch launch{"C:\\w", {"C:\\q.exe", "quillmarch://schedules"}};
    auto claim = SingleInstance::claim(id, launch, [](const SecondLaunch&) { ADD_FAILURE() << "not the running shell"; });
    ASSERT_TRUE(claim.ok()) << claim.error();
    EXPECT_FALSE(claim->primary);
    EXPECT_EQ(claim->handover, SingleInstance::Handover::Delivered);
    // Exactly one message, carrying exactly the launch's encoding.
    EXPECT_EQ(shell.payloads, std::vector<std::string>{links::encode_second_launch(launch)});
}

// A shell whose thread has not read its messages for 5 s is hung (IsHungAppWindow): the launch
// gives up at once instead of waiting the full 10 s for an answer.
TEST(SingleInstance, AHungShellIsNotWaitedFor) {
    const std::string id = test_identifier();
    MutexHolder mutex(single_instance_names(id).mutex);
    ASSERT_TRUE(mutex.ok());
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Makes the window, then blocks without reading messages until released, up to 30 s.
    std::thread hung([&] {
        StandInShellWindow shell(id);
        SetEvent(created);
        WaitForSingleObject(end, 30000);   // reads no messages meanwhile
    });
    WaitForSingleObject(created, INFINITE);
    // Just past the 5 s after which IsHungAppWindow reports the window as hung.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    const auto start = std::chrono::steady_clock::now();
    auto claim = SingleInstance::claim(id, SecondLaunch{}, [](const SecondLaunch&) {});
    const auto waited = std::chrono::steady_clock::now() - start;
    // The hung thread is released only after the claim has returned, so the claim saw it hung
    // throughout.
    SetEvent(end);
    hung.join();
    CloseHandle(created);
    CloseHandle(end);
    ASSERT_TRUE(claim.ok());
    EXPECT_EQ(claim->handover, SingleInstance::Handover::NotDelivered);
    EXPECT_LT(waited, std::chrono::seconds(3));
}

// While setup holds the shell's mutex (an installer asking the user holds "<identifier>-setup"
// too), no shell's window can appear: the launch says so instead of ending without a word.
TEST(SingleInstance, ALaunchWhileSetupRunsTellsTheUser) {
    const std::string id = test_identifier();
    const SingleInstanceNames names = single_instance_names(id);
    EXPECT_EQ(names.setup_mutex, wide(id) + L"-setup");
    // Another thread owns the shell's mutex and no shell window exists, as while an installer
    // runs.
    MutexHolder installer(names.mutex);
    ASSERT_TRUE(installer.ok());
    // The setup mutex exists, unowned, for as long as the claim runs.
    HANDLE setup = CreateMutexW(nullptr, FALSE, names.setup_mutex.c_str());
    ASSERT_TRUE(setup);

    std::vector<std::wstring> told;
    // Acts as the user: waits for a dialog box of this process titled Quillmarch, reads its static
    // texts, and presses OK by posting IDOK, without needing keyboard focus.
    std::thread user([&] {
        HWND box = testing::wait_for_window(L"#32770", L"Quillmarch", true);
        if (!box) return;
        told = testing::child_texts(box, L"Static");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    auto claim = SingleInstance::claim(id, SecondLaunch{}, [](const SecondLaunch&) {});
    user.join();
    CloseHandle(setup);
    ASSERT_TRUE(claim.ok());
    EXPECT_FALSE(claim->primary);
    EXPECT_EQ(claim->handover, SingleInstance::Handover::SetupRunning);
    EXPECT_EQ(told, std::vector<std::wstring>{L"Quillmarch Setup is running. Start Quillmarch again when Setup has finished."});
}

// Wine runs every process as one user: the system account (S-1-5-18) stands in for another one.
UserSid local_system() {
    // One subauthority, SECURITY_LOCAL_SYSTEM_RID, under the NT authority makes S-1-5-18.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) return {};
    const auto* bytes = static_cast<const BYTE*>(sid);
    // The bytes are copied before FreeSid releases the allocated SID; on failure the empty UserSid
    // is returned, which the test rejects.
    UserSid user(bytes, bytes + GetLengthSid(sid));
    FreeSid(sid);
    return user;
}

TEST(WindowOwner, OnlyAWindowOfAProcessOfTheGivenUserIsFound) {
    const auto ours = this_process_user();
    ASSERT_TRUE(ours);
    const UserSid other = local_system();
    ASSERT_FALSE(other.empty());
    ASSERT_NE(other, *ours);

    const SingleInstanceNames names = single_instance_names(test_identifier());
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = names.window_class.c_str();
    ASSERT_TRUE(RegisterClassExW(&window_class));
    std::vector<HWND> windows;
    // Two windows with the same class and title, so find_window_of_user has to choose among
    // duplicates.
    for (int i = 0; i < 2; ++i) {
        windows.push_back(CreateWindowExW(0, names.window_class.c_str(), names.window_title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                          nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(windows.back());
    }
    EXPECT_EQ(window_user(windows[0]), ours);
    HWND first = FindWindowW(names.window_class.c_str(), names.window_title.c_str());
    // Of the matching windows, the one found is the same one FindWindowW returns.
    EXPECT_EQ(find_window_of_user(names.window_class, names.window_title, *ours), first);
    // Windows of the same class and title but of no process of that user are passed over.
    EXPECT_EQ(find_window_of_user(names.window_class, names.window_title, other), nullptr);
    EXPECT_EQ(find_window_of_user(names.window_class, L"another title", *ours), nullptr);
    for (HWND window : windows) DestroyWindow(window);
    UnregisterClassW(names.window_class.c_str(), GetModuleHandleW(nullptr));
}

struct Process {
    PROCESS_INFORMATION info{};
    bool started = false;
    ~Process() {
        if (!started) return;
        // A probe still running when the test ends is ended with 99, so none outlives the test.
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    DWORD wait(DWORD ms) {
        // 1000 is no status the probe ends with, so it marks a timeout or failed wait.
        if (WaitForSingleObject(info.hProcess, ms) != WAIT_OBJECT_0) return 1000;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

// Keeps a path with spaces as one argument.
std::wstring in_quotes(const std::wstring& arg) { return L"\"" + arg + L"\""; }

// The command line is taken by value: CreateProcessW may write into its buffer.
void start(Process& p, std::wstring command_line, const std::wstring& folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    p.started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.empty() ? nullptr : folder.c_str(), &startup, &p.info);
    ASSERT_TRUE(p.started) << system_error_text(GetLastError());
}

TEST(SingleInstanceProcesses, ASecondProcessHandsItsWorkingFolderAndArgumentsOverByteForByte) {
    testing::TempFolder temp;
    const std::string id = test_identifier();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring probe(self);
    // The probe is expected beside this test program.
    probe = probe.substr(0, probe.find_last_of(L"\\/") + 1) + L"qm_single_instance_probe.exe";
    const std::filesystem::path result = temp.path() / path_from_utf8("r\u00e9sultat.bin");
    // A space, non-ASCII letters and a four-byte character in the working folder.
    const std::filesystem::path folder = temp.path() / path_from_utf8("W\u00f6rk \u65e5\u672c \U0001F4C1");
    std::filesystem::create_directories(folder);

    Process primary;
    start(primary, in_quotes(probe) + L" " + wide(id) + L" " + in_quotes(result.native()), L"");
    const SingleInstanceNames names = single_instance_names(id);
    // The first process has no extra arguments; its window showing means it holds the claim and
    // listens.
    ASSERT_TRUE(wait_for([&] { return FindWindowW(names.window_class.c_str(), names.window_title.c_str()) != nullptr; },
                         std::chrono::seconds(20)))
        << "the first process never showed its message window";
    // The later launch reads the running shell's user from the other process's token.
    EXPECT_EQ(window_user(FindWindowW(names.window_class.c_str(), names.window_title.c_str())), this_process_user());

    // A query and fragment, non-ASCII text, an empty argument that survives only through its
    // quotes, and an embedded space.
    const std::vector<std::string> extra = {"quillmarch://schedules/2024?week=3#top", "\u00c4rger \u65e5\u672c \U0001F600", "",
                                            "with space"};
    std::wstring command = in_quotes(probe) + L" " + wide(id) + L" " + in_quotes(result.native());
    for (const std::string& arg : extra) command += L" " + in_quotes(wide(arg));
    Process second;
    // Started in the folder, which its claim sends over as the working folder.
    start(second, command, folder.native());
    // 0 from the second process means its handover was Delivered; 0 from the first means its
    // callback ran.
    EXPECT_EQ(second.wait(20000), 0u) << "the second process did not deliver its launch";
    EXPECT_EQ(primary.wait(20000), 0u) << "the first process received nothing";

    // The second process's full argument list: program path, identifier and result file, then the
    // extra arguments.
    std::vector<std::string> arguments = {narrow(probe), id, path_to_utf8(result)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // The first process wrote the encoding of what it received, so equal bytes mean the launch
    // crossed over unchanged.
    const std::string expected = links::encode_second_launch(SecondLaunch{path_to_utf8(folder), arguments});
    EXPECT_EQ(testing::read_file(result), expected);
}

}  // namespace
}  // namespace qm::platform::windows_desktop
