/*
 * Holds the installed sink in an atomic pointer. Release on store and acquire on load let any
 * thread write to a sink installed on another thread, and a null sink drops the line.
 */
#include "common/log.h"

#include <atomic>

namespace qm::log {

namespace {
std::atomic<Sink*> sink_in_use{nullptr};
}

void use_sink(Sink* sink) { sink_in_use.store(sink, std::memory_order_release); }

void write(Level level, std::string_view line) {
    if (Sink* sink = sink_in_use.load(std::memory_order_acquire)) sink->write(level, line);
}

}  // namespace qm::log
