// This process's command line and working folder, in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace qm::platform::windows_desktop {

// The arguments as Windows splits the UTF-16 command line (CommandLineToArgvW), program path first.
std::vector<std::string> command_line_arguments();
// The current working folder; "" when it cannot be determined.
std::string working_folder();

}  // namespace qm::platform::windows_desktop
