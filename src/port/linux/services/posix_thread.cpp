// The sized thread with POSIX threads.
#include "port/linux/services/posix_thread.h"

#include <pthread.h>

#include <cstring>

namespace qm::platform::linux_desktop {

// Runs work on a new thread with the given stack size and blocks until it ends; work is passed by
// address, which stays valid because this call waits for the thread.
Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A size the system refuses fails before any thread starts, and its error text is returned.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attr,
            [](void* fn) -> void* {
                (*static_cast<const std::function<void()>*>(fn))();
                return nullptr;
            },
            const_cast<std::function<void()>*>(&work));
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(std::strerror(rc));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace qm::platform::linux_desktop
