// Web content runs in WebKit's bubblewrap sandbox: every web process sees the system's libraries
// and data read-only, a /tmp of its own, no network of its own and, of the user's files, only
// what the engine grants it. Its one addition is the folder of the web-process extension (the
// page's IPC entry point), mounted read-only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace qm::shell::linux_desktop {

// Turns the sandbox on for the context's web processes; called before the context starts any.
// The extension's folder is added when there is one.
void sandbox_web_processes(WebKitWebContext* context, const std::optional<std::filesystem::path>& extension_folder);

}  // namespace qm::shell::linux_desktop
