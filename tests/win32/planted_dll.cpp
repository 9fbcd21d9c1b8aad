// Stands in for a DLL that someone planted beside a copy of the program (program_test.cpp copies it
// under the names of the DLLs the program imports). When it is loaded it appends its own path and
// a line break to the file named by QM_PLANTED_RECORD.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t record[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"QM_PLANTED_RECORD", record, MAX_PATH)) return TRUE;
    wchar_t path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    path[length++] = L'\n';
    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    DWORD written = 0;
    WriteFile(file, path, length * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
    return TRUE;
}
