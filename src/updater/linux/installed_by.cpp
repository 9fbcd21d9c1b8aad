// On Linux no package leaves updating to someone else at run time: a Debian package's build carries
// no updater section at all (the package manager updates it), and the tar installation is the
// updater's own.
#include "updater/installed_by.h"

namespace qm::updater {

InstalledBy installed_by() { return InstalledBy::other; }

}  // namespace qm::updater
