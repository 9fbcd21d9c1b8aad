// Reads back what the installer made, for tests/win32/installer-test.sh (run under Wine). Prints
// "name=value" lines in UTF-8.
//   qm_installer_probe shortcut FILE.lnk
//       target, arguments, workingDirectory, icon, iconIndex, and appUserModelId (the property
//       System.AppUserModel.ID) or appUserModelIdError (the HRESULT when it cannot be read)
//   qm_installer_probe user
//       user: the running user's SID
//   qm_installer_probe open-link SCHEME LINK
//       opens LINK as Windows opens a link of a per-user scheme: the command registered under
//       HKCU\Software\Classes\SCHEME\shell\open\command with "%1" replaced by the link, started
//       with CreateProcessW. Prints the command, the arguments the program receives
//       (CommandLineToArgvW: argc, arg0, arg1, …) and the program's exit status
//   qm_installer_probe installed-by PROGRAM
//       which package installed PROGRAM, as the program itself finds it in the registry:
//       installedBy=msi, per-user-setup or other
//   qm_installer_probe message TITLE
//       waits (at most 30 s) for a message box titled TITLE, prints its text, and closes it with its
//       OK button, as a user would (without the keyboard focus that a display without a window
//       manager hands around unreliably)
#include <windows.h>

#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shellapi.h>
#include <sddl.h>
#include <shobjidl.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/build_values.h"
#include "own_windows.h"
#include "port/windows/services/command_line.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/updater/installations.h"
#include "port/windows/updater/nsis_installer.h"

using qm::platform::windows_desktop::narrow;
using qm::platform::windows_desktop::wide;

namespace {

void print(const char* name, const std::wstring& value) { std::printf("%s=%s\n", name, narrow(value).c_str()); }

void print_hresult(const char* name, HRESULT hr) { std::printf("%s=0x%08lX\n", name, static_cast<unsigned long>(hr)); }

int shortcut(const std::wstring& file) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
        return 2;
    }
    IPersistFile* persist = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    if (!persist || FAILED(persist->Load(file.c_str(), STGM_READ))) {
        std::printf("error=cannot load the shortcut\n");
        return 3;
    }
    std::wstring text(32768, L'\0');
    link->GetPath(text.data(), static_cast<int>(text.size()), nullptr, SLGP_RAWPATH);
    print("target", text.c_str());
    text.assign(32768, L'\0');
    link->GetArguments(text.data(), static_cast<int>(text.size()));
    print("arguments", text.c_str());
    text.assign(32768, L'\0');
    link->GetWorkingDirectory(text.data(), static_cast<int>(text.size()));
    print("workingDirectory", text.c_str());
    text.assign(32768, L'\0');
    int index = -1;
    link->GetIconLocation(text.data(), static_cast<int>(text.size()), &index);
    print("icon", text.c_str());
    std::printf("iconIndex=%d\n", index);

    IPropertyStore* store = nullptr;
    HRESULT hr = link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
    if (SUCCEEDED(hr)) {
        PROPVARIANT value;
        PropVariantInit(&value);
        hr = store->GetValue(PKEY_AppUserModel_ID, &value);
        if (SUCCEEDED(hr) && value.vt == VT_LPWSTR) {
            print("appUserModelId", value.pwszVal);
        } else {
            print_hresult("appUserModelIdError", SUCCEEDED(hr) ? E_UNEXPECTED : hr);
        }
        PropVariantClear(&value);
        store->Release();
    } else {
        print_hresult("appUserModelIdError", hr);
    }
    persist->Release();
    link->Release();
    return 0;
}

int open_link(const std::wstring& scheme, const std::wstring& link) {
    const std::wstring key = L"Software\\Classes\\" + scheme + L"\\shell\\open\\command";
    std::wstring command(32768, L'\0');
    DWORD size = static_cast<DWORD>(command.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, command.data(), &size) != ERROR_SUCCESS) {
        std::printf("error=no command is registered\n");
        return 3;
    }
    command.resize(wcslen(command.c_str()));
    const size_t at = command.find(L"%1");
    if (at == std::wstring::npos) {
        std::printf("error=the command has no %%1\n");
        return 3;
    }
    command.replace(at, 2, link);
    print("command", command);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(command.c_str(), &argc);
    std::printf("argc=%d\n", argc);
    for (int i = 0; i < argc; ++i) print(("arg" + std::to_string(i)).c_str(), argv[i]);
    LocalFree(argv);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("error=cannot start the command\n");
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("status=%lu\n", static_cast<unsigned long>(status));
    return 0;
}

int message(const std::wstring& title) {
    HWND box = qm::testing::wait_for_window(L"#32770", title, false, std::chrono::seconds(30));
    if (!box) {
        std::printf("error=no message box\n");
        return 1;
    }
    std::wstring text;
    for (const std::wstring& part : qm::testing::child_texts(box, L"Static")) text += part;
    print("text", text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

// The running user's SID.
int user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 3;
    std::vector<std::uint8_t> buffer(256);
    DWORD size = 0;
    LPWSTR sid = nullptr;
    const bool read = GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) &&
                      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid);
    CloseHandle(token);
    if (!read) return 3;
    print("user", sid);
    LocalFree(sid);
    return 0;
}

}  // namespace

int installed_by(const std::wstring& program) {
    using namespace qm::updater::windows_desktop;
    const std::string_view identifier = qm::build::kAppIdentifier;
    const auto package = qm::updater::windows_desktop::installed_by(program, registered_machine_folder(identifier),
                                                                    registered_install_folder(identifier));
    const char* names[] = {"other", "per-user-setup", "msi"};
    std::printf("installedBy=%s\n", names[static_cast<int>(package)]);
    return 0;
}

int wmain() {
    const std::vector<std::string> args = qm::platform::windows_desktop::command_line_arguments();
    int status = 2;
    if (args.size() == 3 && args[1] == "shortcut") status = shortcut(wide(args[2]));
    else if (args.size() == 4 && args[1] == "open-link") status = open_link(wide(args[2]), wide(args[3]));
    else if (args.size() == 3 && args[1] == "installed-by") status = installed_by(wide(args[2]));
    else if (args.size() == 2 && args[1] == "user") status = user();
    else if (args.size() == 3 && args[1] == "message") status = message(wide(args[2]));
    else std::fprintf(stderr, "usage: qm_installer_probe shortcut FILE.lnk | open-link SCHEME LINK | installed-by PROGRAM | user | message TITLE\n");
    std::fflush(stdout);
    return status;
}
