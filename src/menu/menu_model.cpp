/*
 * Assembles File, Edit, View, Go and Help entries and returns whatever checked_menu makes of them.
 * The Go menu gets one item per SECTION_JUMPS entry, and Help gets Check for Updates only when
 * updates are configured.
 */
#include "menu/menu_model.h"

#include "config/build_values.h"
#include "config/version.h"

namespace qm::menu {

Result<Menu> build_menu(bool updates_configured) {
    std::vector<Entry> go = {
        custom_item(ids::kBack, "Back", "Alt+Left"),
        custom_item(ids::kForward, "Forward", "Alt+Right"),
        separator(),
    };
    for (const SectionJump& jump : SECTION_JUMPS) {
        // Starting from std::string appends the digit as a character: the Schedule entry with '2'
        // gets the shortcut "CmdOrCtrl+2".
        go.push_back(custom_item(jump.id, jump.label, std::string("CmdOrCtrl+") + jump.digit));
    }

    std::vector<Entry> help = {custom_item(ids::kHelp, "Quillmarch Help")};
    if (updates_configured) help.push_back(custom_item(ids::kCheckUpdates, "Check for Updates\u2026"));
    help.push_back(separator());
    // The About data: product name, running version, the site URL built from the apex domain, and
    // the bare domain as its shown text.
    help.push_back(about_item({std::string(build::kProductName), std::string(config::app_version()),
                               "https://" + std::string(build::kApexDomain), std::string(build::kApexDomain)}));

    return checked_menu({
        submenu("File",
                {
                    custom_item(ids::kSettings, "Settings\u2026", "CmdOrCtrl+,"),
                    custom_item(ids::kPrint, "Print\u2026", "CmdOrCtrl+P"),
                    separator(),
                    standard_item(Role::Quit, "Exit"),
                }),
        submenu("Edit",
                {
                    standard_item(Role::Undo),
                    standard_item(Role::Redo),
                    separator(),
                    standard_item(Role::Cut),
                    standard_item(Role::Copy),
                    standard_item(Role::Paste),
                    standard_item(Role::SelectAll),
                }),
        submenu("View",
                {
                    custom_item(ids::kReload, "Reload Page", "CmdOrCtrl+R"),
                    separator(),
                    custom_item(ids::kZoomReset, "Actual Size", "CmdOrCtrl+0"),
                    custom_item(ids::kZoomIn, "Zoom In", "CmdOrCtrl+="),
                    custom_item(ids::kZoomOut, "Zoom Out", "CmdOrCtrl+-"),
                    separator(),
                    custom_item(ids::kFullscreen, "Full Screen", "F11"),
                    separator(),
                    custom_item(ids::kMini, "Mini Orva", "CmdOrCtrl+Shift+A"),
                }),
        submenu("Go", std::move(go)),
        submenu("Help", std::move(help)),
    });
}

}  // namespace qm::menu
