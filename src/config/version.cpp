// The only definition of app_version(). Keep it alone in this file: a program that links its own copy
// of this file, compiled with QM_VERSION_TEXT, takes that copy and never this one from the core library.
#include "config/version.h"

#include "config/build_values.h"

namespace qm::config {

std::string_view app_version() {
#ifdef QM_VERSION_TEXT
    return QM_VERSION_TEXT;
#else
    return build::kVersion;
#endif
}

}  // namespace qm::config
