#include "port/linux/backend/web_sandbox.h"

namespace qm::shell::linux_desktop {

void sandbox_web_processes(WebKitWebContext* context, const std::optional<std::filesystem::path>& extension_folder) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    // The system's library folders are in the sandbox already; a build tree or another prefix is not.
    if (extension_folder) webkit_web_context_add_path_to_sandbox(context, extension_folder->c_str(), TRUE);
}

}  // namespace qm::shell::linux_desktop
