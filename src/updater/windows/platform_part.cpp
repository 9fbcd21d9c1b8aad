// The update component's Windows part. The product build configures no update section, so
// this is reached only by a build that does; WinHTTP and the installer hand-over are not
// written yet, and such a build ends start-up with this failure rather than pretend.
#include "updater/platform_part.h"

namespace qm::updater {

Result<PlatformPart> make_platform_part() {
    return fail("signed updates are not available in the Windows build yet");
}

}  // namespace qm::updater
