// The update component's parts that differ per operating system. One definition of
// make_platform_part() is linked in: updater/linux/ (and a Windows one in updater/windows/).
#pragma once

#include <memory>

#include "common/result.h"
#include "updater/feed.h"
#include "updater/http.h"
#include "updater/installer.h"

namespace qm::updater {

struct PlatformPart {
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<Installer> installer;
    Target target;
};

// Called once, when the update component is set up: a failure ends start-up.
Result<PlatformPart> make_platform_part();

}  // namespace qm::updater
