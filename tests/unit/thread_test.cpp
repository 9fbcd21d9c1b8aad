// The sized thread the application context is built on.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "os_for_tests.h"

namespace {

// Touches most of an 8 MiB stack: more than a default Windows thread (1 MiB) can hold.
void use_stack() {
    volatile char block[6 << 20];
    std::memset(const_cast<char*>(block), 1, sizeof block);
    EXPECT_EQ(block[sizeof block - 1], 1);
}

TEST(Thread, WorkRunsOnItsOwnThreadWithAnEightMebibyteStack) {
    std::thread::id worker;
    const qm::Status started = qm::testing::run_on_thread_with_stack(8u << 20, [&] {
        worker = std::this_thread::get_id();
        use_stack();
    });
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_NE(worker, std::thread::id());
    EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace
