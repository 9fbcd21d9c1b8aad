// End-to-end test hook of the menu, only in a build with QM_TEST_HOOKS=ON. When the file
// QM_TEST_MENU_DUMP + ".request" appears, the shell removes it and writes what its real widgets
// show to the file that QM_TEST_MENU_DUMP names (JSON): every window's menu bar (submenu titles,
// item labels, accelerators as GTK shows them, separators) and the open dialogs. In every other
// build install() does nothing.
#pragma once

namespace qm::shell::linux_desktop {

class GtkBackend;

namespace menu_test_hook {
void install(GtkBackend& backend);
}

}  // namespace qm::shell::linux_desktop
