// UTF-8 helpers shared by the state file and the second-launch message.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The bytes as UTF-8 text: each ill-formed sequence (its maximal subpart) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qm
