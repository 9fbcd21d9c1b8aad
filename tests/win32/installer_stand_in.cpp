// Stands in for the release installer in the updater's tests (updater_windows_test.cpp copies it
// to where a download goes), and for a running shell in the installer's (installer-test.sh). It
// first owns the named mutex QM_STAND_IN_MUTEX when that is set, then appends its command line, in
// UTF-8, and a line break to the file named by QM_STAND_IN_RECORD, then ends with the status
// QM_STAND_IN_STATUS at once or, when that is "wait", as soon as the file QM_STAND_IN_RELEASE
// exists (at most 30 s later; status 0, or 3 when it never appears).
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/windows/win32_text.h"

namespace {

std::wstring variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

}  // namespace

int wmain() {
    if (const std::wstring mutex = variable(L"QM_STAND_IN_MUTEX"); !mutex.empty()) {
        if (!CreateMutexW(nullptr, TRUE, mutex.c_str()) || GetLastError() == ERROR_ALREADY_EXISTS) return 4;
    }
    const std::wstring record = variable(L"QM_STAND_IN_RECORD");
    if (!record.empty()) {
        std::ofstream(record.c_str(), std::ios::binary | std::ios::app) << qm::platform::windows_desktop::narrow(GetCommandLineW()) << '\n';
    }
    const std::wstring status = variable(L"QM_STAND_IN_STATUS");
    if (status != L"wait") return status.empty() ? 0 : _wtoi(status.c_str());
    const std::wstring release = variable(L"QM_STAND_IN_RELEASE");
    for (int i = 0; i < 300; ++i) {
        if (!release.empty() && GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(100);
    }
    return 3;
}
