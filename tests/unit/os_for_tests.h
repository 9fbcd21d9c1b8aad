// What the unit tests take from the port of the system they run on: its state-file storage and its
// sized threads (tests/linux/os_for_tests.cpp, tests/win32/os_for_tests.cpp). The same file also
// gives the URL parser that port's ICU before the first test.
#pragma once

#include <cstddef>
#include <functional>

#include "common/result.h"
#include "platform/files.h"

namespace qm::testing {

platform::Files& os_files();
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace qm::testing
