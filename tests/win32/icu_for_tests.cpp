// ICU for the unit tests under Wine, which has no icu.dll: ICU's own DLLs from NuGet (a test-only
// dependency, never shipped), given to the URL parser before the first test. With QM_TEST_NO_ICU=1
// the tests run without ICU, as the program does on Windows without icu.dll.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "port/windows/services/icu_dll_uts46.h"

namespace {

#define QM_WIDE2(x) L##x
#define QM_WIDE(x) QM_WIDE2(x)
#define QM_STRINGIFY2(x) #x
#define QM_STRINGIFY(x) QM_STRINGIFY2(x)

class IcuForTests : public testing::Environment {
public:
    void SetUp() override {
        if (const char* off = std::getenv("QM_TEST_NO_ICU"); off && std::string(off) == "1") {
            qm::platform::windows_desktop::use_icu_library(nullptr, "");
            return;
        }
        // The data DLL beside it is found through the folder of the DLL being loaded.
        std::wstring library = QM_WIDE(QM_TEST_ICU_DIR) L"/icuuc" QM_WIDE(QM_STRINGIFY(QM_ICU_MAJOR)) L".dll";
        // A full path, in backslashes: LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR takes no other.
        for (wchar_t& c : library) c = c == L'/' ? L'\\' : c;
        HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        ASSERT_TRUE(qm::platform::windows_desktop::use_icu_library(module, "_" QM_STRINGIFY(QM_ICU_MAJOR)))
            << "ICU's DLL from NuGet cannot be loaded from " << QM_TEST_ICU_DIR;
    }
};

const testing::Environment* const kIcu = testing::AddGlobalTestEnvironment(new IcuForTests);

}  // namespace
