/*
 * Holds the process-wide engine in an atomic pointer; release on store and acquire on load make an
 * engine set up before use_engine visible to any thread that then loads it.
 */
#include "url/idna.h"

#include <atomic>

namespace qm::url::idna {

namespace {
std::atomic<const Engine*> chosen{nullptr};
}

void use_engine(const Engine* engine) { chosen.store(engine, std::memory_order_release); }

const Engine* engine_in_use() { return chosen.load(std::memory_order_acquire); }

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
    const Engine* engine = engine_in_use();
    if (engine == nullptr || domain.size() > kMaxInput) return std::nullopt;
    return engine->to_ascii(domain);
}

std::string icu_version() {
    const Engine* engine = engine_in_use();
    return engine ? engine->version() : std::string();
}

}  // namespace qm::url::idna
