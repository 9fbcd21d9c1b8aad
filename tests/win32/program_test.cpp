// quillmarch.exe as Windows sees it before it runs: a GUI program with the product icon as
// resource 32512 and a manifest asking for common controls 6, per-monitor DPI awareness and long
// paths; the DLLs it imports, and where they are loaded from.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "port/windows/services/win32_text.h"
#include "temp_folder.h"

namespace {

using qm::platform::windows_desktop::narrow;

std::wstring build_folder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::wstring program_path() { return build_folder() + L"quillmarch.exe"; }

std::string resource_text(HMODULE module, LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(module, found)) : std::string();
}

TEST(Program, IsAGuiProgramWithTheIconAndTheManifest) {
    HMODULE program = LoadLibraryExW(program_path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(program) << "cannot open quillmarch.exe";

    EXPECT_TRUE(FindResourceW(program, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */));
    HICON icon = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, 0));
    EXPECT_TRUE(icon);
    if (icon) DestroyIcon(icon);

    const std::string manifest = resource_text(program, MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"),
              std::string::npos);
    EXPECT_NE(manifest.find("true/pm"), std::string::npos);
    EXPECT_NE(manifest.find(R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)"),
              std::string::npos);
    FreeLibrary(program);

    // The subsystem, from the file's headers.
    HANDLE file = CreateFileW(program_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string head(4096, '\0');
    DWORD read = 0;
    ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
    CloseHandle(file);
    ASSERT_GE(read, sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    ASSERT_LT(static_cast<DWORD>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), read);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The file's bytes.
std::string program_bytes() { return qm::testing::read_file(program_path()).value_or(std::string()); }

// What a program imports that the loader loads before the program runs, read from its import
// directory: each DLL's name in lower case, with the names of the functions taken from it.
std::map<std::string, std::set<std::string>> imported_at_start(const std::string& bytes) {
    std::map<std::string, std::set<std::string>> names;
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return names;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    const auto at = [&](DWORD rva) -> const char* {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return bytes.data() + s.PointerToRawData + (rva - s.VirtualAddress);
        }
        return nullptr;
    };
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const char* table = imports.VirtualAddress ? at(imports.VirtualAddress) : nullptr;
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(table); d && d->Name; ++d) {
        std::string name(at(d->Name));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::set<std::string>& functions = names[name];
        const char* thunks = at(d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk);
        for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA64*>(thunks); t && t->u1.AddressOfData; ++t) {
            if (IMAGE_SNAP_BY_ORDINAL64(t->u1.Ordinal)) continue;
            functions.insert(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(at(static_cast<DWORD>(t->u1.AddressOfData)))->Name);
        }
    }
    return names;
}

// The DLLs that the program imports delay-loaded (cmake/delay-load.cmake). GNU ld leaves the
// delay-import directory empty: their names are only found in the file.
const std::set<std::string> kDelayLoaded = {"crypt32.dll", "winhttp.dll"};

// Windows' KnownDLLs (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs on
// Windows 10 and 11, with ntdll): always loaded from System32, whatever the search order.
bool known_dll(const std::string& name) {
    static const std::set<std::string> known = {
        "advapi32.dll", "clbcatq.dll",  "combase.dll",  "comdlg32.dll", "coml2.dll",    "difxapi.dll",
        "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",    "kernel32.dll", "msctf.dll",
        "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ntdll.dll",    "ole32.dll",    "oleaut32.dll",
        "psapi.dll",    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll", "shcore.dll",   "shell32.dll",
        "shlwapi.dll",  "user32.dll",   "wldap32.dll",  "ws2_32.dll"};
    // API sets are resolved by the loader itself, never searched for.
    return known.count(name) || name.starts_with("api-ms-win-") || name.starts_with("ext-ms-win-");
}

// Before wWinMain runs, the loader looks for a static import in the program's folder first: only
// KnownDLLs may be imported so; the others are delay-loaded, after the search is restricted.
TEST(Program, ImportsOnlyKnownDllsBeforeItRuns) {
    const std::string bytes = program_bytes();
    const auto at_start = imported_at_start(bytes);
    ASSERT_FALSE(at_start.empty()) << "cannot read the imports of quillmarch.exe";
    for (const auto& [name, functions] : at_start) EXPECT_TRUE(known_dll(name)) << name << " is imported at start";
    for (const std::string& name : kDelayLoaded) EXPECT_NE(bytes.find(name), std::string::npos) << name << " is not imported";
    // Nothing else in the program restricts the search: the call is wWinMain's.
    ASSERT_TRUE(at_start.count("kernel32.dll"));
    EXPECT_TRUE(at_start.at("kernel32.dll").count("SetDefaultDllDirectories"));
}

// A copy of the program in a folder of its own, beside a DLL planted under the name of each DLL it
// imports that is not a KnownDLL: the copy starts as the program does (and, without a WebView2
// runtime, ends with status 101), and never loads a planted DLL: not at its start (its static
// imports), nor later (what it or a system DLL loads by name). Wine prefers its own built-in
// DLLs: an override for the copy (by its file name, in Wine's registry) makes it look for these
// DLLs along the search order first, as Windows does.
TEST(Program, NeverLoadsADllPlantedBesideIt) {
    const std::wstring copy_name = L"qm-planted-copy.exe";
    qm::testing::TempFolder folder;
    const std::filesystem::path build = build_folder();
    std::filesystem::copy_file(build / L"quillmarch.exe", folder.path() / copy_name);
    for (const auto& entry : std::filesystem::directory_iterator(build)) {
        const std::wstring name = entry.path().filename().native();
        if (name == L"WebView2Loader.dll" || name.starts_with(L"icu")) std::filesystem::copy_file(entry.path(), folder.path() / name);
    }
    // Wine's user32 loads uxtheme.dll (not a KnownDLL) by name when the program makes its first
    // window: the planted one, unless the program has restricted the search by then.
    std::set<std::string> planted = kDelayLoaded;
    planted.insert("uxtheme.dll");
    for (const auto& [name, functions] : imported_at_start(program_bytes())) {
        if (!known_dll(name)) planted.insert(name);
    }
    const std::wstring overrides_key = L"Software\\Wine\\AppDefaults\\" + copy_name + L"\\DllOverrides";
    HKEY overrides = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, overrides_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &overrides,
                              nullptr),
              ERROR_SUCCESS);
    const std::wstring native_first = L"native,builtin";
    for (const std::string& name : planted) {
        std::filesystem::copy_file(build / L"qm_planted_dll.dll", folder.path() / name);
        RegSetValueExW(overrides, std::wstring(name.begin(), name.end() - 4).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(native_first.c_str()),
                       static_cast<DWORD>((native_first.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(overrides);

    const std::filesystem::path record = folder.path() / L"planted.txt";
    SetEnvironmentVariableW(L"QM_PLANTED_RECORD", record.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + (folder.path() / copy_name).native() + L"\"";
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        folder.path().c_str(), &startup, &process);
    SetEnvironmentVariableW(L"QM_PLANTED_RECORD", nullptr);
    DWORD status = 0;
    if (started) {
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1000);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + copy_name).c_str());
    ASSERT_TRUE(started) << GetLastError();

    EXPECT_EQ(status, 101u) << "the copy did not start as the program does";
    const std::optional<std::string> loaded = qm::testing::read_file(record);
    EXPECT_FALSE(loaded) << "planted DLLs were loaded: "
                         << narrow(std::wstring(reinterpret_cast<const wchar_t*>(loaded->data()), loaded->size() / 2));
}

}  // namespace
