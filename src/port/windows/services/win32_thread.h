// A thread with a stack of a given size, for work that needs more than the default (Win32).
#pragma once

#include <cstddef>
#include <functional>

#include "common/result.h"

namespace qm::platform::windows_desktop {

// Runs work on a new thread with a stack of stack_bytes and waits for it to finish.
// Fails, with the system's error text, only when the thread cannot be created.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace qm::platform::windows_desktop
