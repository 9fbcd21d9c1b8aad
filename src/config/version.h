// The running program's version. One translation unit (version.cpp) defines it, so that a build
// with the test hooks can link a second program that reports another version (build/quillmarch-next).
#pragma once

#include <string_view>

namespace qm::config {

// "2.0.7": the version this program reports to pages, the update check and the About box.
std::string_view app_version();

}  // namespace qm::config
