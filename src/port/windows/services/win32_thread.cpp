// The sized thread with CreateThread: the stack size is reserved, not committed up front.
#include "port/windows/services/win32_thread.h"

#include <windows.h>

#include "port/windows/services/win32_text.h"

namespace qm::platform::windows_desktop {

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    HANDLE thread = CreateThread(
        nullptr, stack_bytes,
        [](LPVOID fn) -> DWORD {
            (*static_cast<const std::function<void()>*>(fn))();
            return 0;
        },
        const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return fail(system_error_text(GetLastError()));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

}  // namespace qm::platform::windows_desktop
