// International domain names through the ICU library the program is linked with (url/idna.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/idna.h"

namespace qm::platform::linux_desktop {

class LinkedIcu final : public url::idna::Engine {
public:
    std::optional<std::string> to_ascii(std::string_view domain) const override;
    std::string version() const override;
};

// The one engine of the process.
const url::idna::Engine& linked_icu();

}  // namespace qm::platform::linux_desktop
