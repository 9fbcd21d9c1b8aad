// The Linux port's services for the unit tests (tests/unit/os_for_tests.h), and its ICU, given to the
// URL parser before the first test.
#include <gtest/gtest.h>

#include "os_for_tests.h"
#include "port/linux/services/icu_uts46.h"
#include "port/linux/services/posix_files.h"
#include "port/linux/services/posix_thread.h"

namespace qm::testing {

platform::Files& os_files() {
    static platform::linux_desktop::PosixFiles files;
    return files;
}

Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    return platform::linux_desktop::run_on_thread_with_stack(stack_bytes, work);
}

namespace {

class LinkedIcu : public ::testing::Environment {
public:
    void SetUp() override { url::idna::use_engine(&platform::linux_desktop::linked_icu()); }
};

const ::testing::Environment* const kIcu = ::testing::AddGlobalTestEnvironment(new LinkedIcu);

}  // namespace

}  // namespace qm::testing
