// Stands in for the release installer in the updater's tests (updater_windows_test.cpp copies it
// to where a download goes), and for a running shell in the installer's (installer-test.sh). It
// first owns the named mutex QM_STAND_IN_MUTEX when that is set, then appends its command line, in
// UTF-8, and a line break to the file named by QM_STAND_IN_RECORD, then ends with the status
// QM_STAND_IN_STATUS at once or, when that is "wait", as soon as the file QM_STAND_IN_RELEASE
// exists (at most 30 s later; status 0, or 3 when it never appears).
// A shell that lets go of its mutex while its files are still in use: with QM_STAND_IN_HOLD set, it
// opens that file at the start, for reading and sharing only reading (as Windows keeps a running
// program's file), lets go of the mutex once QM_STAND_IN_RELEASE exists, and keeps the file open
// QM_STAND_IN_HOLD_MS milliseconds longer, or, without that, until the file QM_STAND_IN_LET_GO exists
// (at most 60 s).
#include <windows.h>

#include <fstream>
#include <string>

#include "port/windows/services/win32_text.h"

namespace {

std::wstring variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

bool exists(const std::wstring& file) { return !file.empty() && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain() {
    HANDLE mutex = nullptr;
    if (const std::wstring name = variable(L"QM_STAND_IN_MUTEX"); !name.empty()) {
        mutex = CreateMutexW(nullptr, TRUE, name.c_str());
        if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 4;
    }
    HANDLE held = INVALID_HANDLE_VALUE;
    if (const std::wstring hold = variable(L"QM_STAND_IN_HOLD"); !hold.empty()) {
        held = CreateFileW(hold.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE) return 5;
    }
    const std::wstring record = variable(L"QM_STAND_IN_RECORD");
    if (!record.empty()) {
        std::ofstream(record.c_str(), std::ios::binary | std::ios::app) << qm::platform::windows_desktop::narrow(GetCommandLineW()) << '\n';
    }
    const std::wstring status = variable(L"QM_STAND_IN_STATUS");
    if (status != L"wait") return status.empty() ? 0 : _wtoi(status.c_str());
    const std::wstring release = variable(L"QM_STAND_IN_RELEASE");
    int waited = 0;
    while (!exists(release)) {
        if (++waited > 300) return 3;
        Sleep(100);
    }
    if (held == INVALID_HANDLE_VALUE) return 0;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    const std::wstring hold_ms = variable(L"QM_STAND_IN_HOLD_MS");
    const std::wstring let_go = variable(L"QM_STAND_IN_LET_GO");
    if (!hold_ms.empty()) {
        Sleep(static_cast<DWORD>(_wtoi(hold_ms.c_str())));
    } else {
        for (int i = 0; i < 600 && !exists(let_go); ++i) Sleep(100);
    }
    CloseHandle(held);
    return 0;
}
