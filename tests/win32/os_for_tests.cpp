// The Windows port's services for the tests (tests/unit/os_for_tests.h). ICU is given by
// icu_for_tests.cpp: Wine has no icu.dll.
#include "os_for_tests.h"
#include "port/windows/services/win32_files.h"
#include "port/windows/services/win32_thread.h"

namespace qm::testing {

platform::Files& os_files() {
    static platform::windows_desktop::Win32Files files;
    return files;
}

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    return platform::windows_desktop::run_on_thread_with_stack(stack_bytes, work);
}

}  // namespace qm::testing
