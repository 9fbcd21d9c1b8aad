// Reads a whole open download, as the update component's signature check does: a stand-in for that
// check in the installers' tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "updater/installer.h"

namespace qm::testing {

inline Status read_everything(updater::OpenDownload& download) {
    std::vector<std::uint8_t> buffer(4096);
    std::uint64_t total = 0;
    for (;;) {
        auto got = download.read(buffer.data(), buffer.size());
        if (!got) return fail(got.error());
        if (*got == 0) break;
        total += *got;
    }
    if (total != download.size()) return fail("read " + std::to_string(total) + " of " + std::to_string(download.size()));
    return {};
}

}  // namespace qm::testing
