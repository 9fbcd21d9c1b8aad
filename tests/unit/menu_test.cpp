// The menu model, its shortcuts, the menu actions, the zoom steps and full screen, against a fake shell.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "config/updater_config.h"
#include "fake_shell.h"
#include "menu/menu_actions.h"
#include "menu/menu_model.h"
#include "browsing/page_sync.h"
#include "menu/zoom_steps.h"
#include "policy/service_paths.h"
#include "temp_folder.h"

using namespace qm;
using menu::Entry;
using menu::Role;
using qm::testing::FakeShell;
using qm::testing::FakeWindow;

namespace {

// One row per entry of the tree, in order: "Submenu | kind | id | label | shortcut".
std::vector<std::string> rows(const menu::Menu& m) {
    // Maps each standard role the menu uses to the word printed in a row. roles.at throws
    // std::out_of_range for a role missing here, so a new standard item needs an entry before any
    // row comparison can run.
    static const std::map<Role, std::string> roles = {
        {Role::Undo, "undo"}, {Role::Redo, "redo"},   {Role::Cut, "cut"},   {Role::Copy, "copy"},
        {Role::Paste, "paste"}, {Role::SelectAll, "select all"}, {Role::Quit, "quit"}, {Role::About, "about"},
    };
    std::vector<std::string> out;
    // Only the direct entries of each top-level submenu become rows. A nested submenu shows as one
    // "submenu" row with its label, and its own entries are not walked.
    for (const Entry& sub : m.submenus) {
        // Every top-level entry must be a submenu. A non-submenu there fails the check, but the
        // loop still walks its entries.
        EXPECT_EQ(sub.kind, Entry::Kind::Submenu);
        for (const Entry& e : sub.entries) {
            std::string row = sub.label + " | ";
            switch (e.kind) {
                case Entry::Kind::Custom: row += "custom | " + e.id + " | " + e.label + " | " + e.shortcut; break;
                // Standard rows leave the id and shortcut columns empty and print the label. That
                // label is empty for items that take the platform's own text, which gives the
                // doubled spaces seen in kTree.
                case Entry::Kind::Standard: row += "standard " + roles.at(e.role) + " |  | " + e.label + " | "; break;
                case Entry::Kind::Separator: row += "separator |  |  | "; break;
                case Entry::Kind::Submenu: row += "submenu |  | " + e.label + " | "; break;
            }
            out.push_back(row);
        }
    }
    return out;
}

// The full expected tree with updates configured, in display order. Go holds back, forward and a
// separator before the four section jumps, which is why the jump tests index from 3. About is the
// last Help entry.
const std::vector<std::string> kTree = {
    "File | custom | settings | Settings\u2026 | CmdOrCtrl+,",
    "File | custom | print | Print\u2026 | CmdOrCtrl+P",
    "File | separator |  |  | ",
    "File | standard quit |  | Exit | ",
    "Edit | standard undo |  |  | ",
    "Edit | standard redo |  |  | ",
    "Edit | separator |  |  | ",
    "Edit | standard cut |  |  | ",
    "Edit | standard copy |  |  | ",
    "Edit | standard paste |  |  | ",
    "Edit | standard select all |  |  | ",
    "View | custom | reload | Reload Page | CmdOrCtrl+R",
    "View | separator |  |  | ",
    "View | custom | zoom-reset | Actual Size | CmdOrCtrl+0",
    "View | custom | zoom-in | Zoom In | CmdOrCtrl+=",
    "View | custom | zoom-out | Zoom Out | CmdOrCtrl+-",
    "View | separator |  |  | ",
    "View | custom | fullscreen | Full Screen | F11",
    "View | separator |  |  | ",
    "View | custom | orva-mini | Mini Orva | CmdOrCtrl+Shift+A",
    "Go | custom | back | Back | Alt+Left",
    "Go | custom | forward | Forward | Alt+Right",
    "Go | separator |  |  | ",
    "Go | custom | go-home | Home | CmdOrCtrl+1",
    "Go | custom | go-schedule | Schedule | CmdOrCtrl+2",
    "Go | custom | go-availability | Availability | CmdOrCtrl+3",
    "Go | custom | go-people | People | CmdOrCtrl+4",
    "Help | custom | help | Quillmarch Help | ",
    "Help | custom | check-updates | Check for Updates\u2026 | ",
    "Help | separator |  |  | ",
    "Help | standard about |  |  | ",
};

// The same tree with only the check-updates row removed. The separator before About stays, so Help
// keeps three entries when updates are off.
std::vector<std::string> tree_without_updates() {
    std::vector<std::string> t = kTree;
    std::erase_if(t, [](const std::string& row) { return row.find("check-updates") != std::string::npos; });
    return t;
}

}  // namespace

// ---- the tree --------------------------------------------------------------------------------

TEST(MenuModel, TheWholeTreeItemByItem) {
    // Passing true builds the menu as if updates were configured, so the result must match kTree
    // including the update item.
    auto m = menu::build_menu(true);
    ASSERT_TRUE(m.ok()) << m.error();
    std::vector<std::string> titles;
    for (const Entry& sub : m->submenus) titles.push_back(sub.label);
    // Submenu order is fixed. Later tests rely on it by indexing submenus[3] as Go and submenus[4]
    // as Help.
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Go", "Help"}));
    EXPECT_EQ(rows(*m), kTree);
    // The three ellipses are the single character U+2026.
    EXPECT_EQ(m->submenus[0].entries[0].label, "Settings\xE2\x80\xA6");
}

TEST(MenuModel, TheUpdateItemExistsOnlyWhenUpdatesAreConfigured) {
    // Each case pairs the text of an updater section, or no section, with whether the update item
    // should appear.
    struct Case {
        std::optional<std::string> section;
        bool shown;
    } cases[] = {
        {R"({"endpoints": ["https://updates.example.com/latest.json"]})", true},
        {R"({"endpoints": ["https://REPLACE_WITH_YOUR_HOST/latest.json"]})", false},
        {R"({"endpoints": ["http://updates.example.com/latest.json"]})", false},
        {std::nullopt, false},
    };
    // Only the https endpoint on a real host counts as configured. The placeholder host, a plain
    // http endpoint and a missing section all yield the tree without the update row.
    for (const Case& c : cases) {
        auto m = menu::build_menu(config::updates_configured(c.section));
        ASSERT_TRUE(m.ok());
        // The section text is streamed to name a failing case, and value_or gives the nullopt case
        // a readable name.
        EXPECT_EQ(rows(*m), c.shown ? kTree : tree_without_updates()) << c.section.value_or("(no section)");
    }
}

TEST(MenuModel, TheGoItemsComeFromTheSectionTable) {
    auto m = menu::build_menu(false);
    ASSERT_TRUE(m.ok());
    const Entry& go = m->submenus[3];
    // Go holds back, forward and a separator, then one entry per SECTION_JUMPS element. With four
    // jumps the size is 3 + 4 = 7.
    ASSERT_EQ(go.entries.size(), 3 + menu::SECTION_JUMPS.size());
    for (size_t i = 0; i < menu::SECTION_JUMPS.size(); ++i) {
        const auto& jump = menu::SECTION_JUMPS[i];
        const Entry& item = go.entries[3 + i];
        EXPECT_EQ(item.id, jump.id);
        EXPECT_EQ(item.label, jump.label);
        // Each jump's shortcut is "CmdOrCtrl+" followed by its digit. For example, the jump with
        // digit 2 gets "CmdOrCtrl+2", as in kTree.
        EXPECT_EQ(item.shortcut, std::string("CmdOrCtrl+") + jump.digit);
    }
    // Pins the second table entry to the schedule section, matching the go-schedule row of kTree.
    EXPECT_EQ(menu::SECTION_JUMPS[1].section, "schedule");
}

// The page learns a section's paths from the service's path list: every section the menu asks for
// is there, and every section there is one the menu asks for.
TEST(MenuModel, EverySectionTheMenuAsksForIsInTheServicesPathList) {
    // The settings section is opened by the settings item rather than by a jump, so it seeds the
    // set of asked sections.
    std::set<std::string_view> asked = {menu::kSettingsSection};
    for (const menu::SectionJump& jump : menu::SECTION_JUMPS) {
        EXPECT_NE(policy::find_section(jump.section), nullptr) << jump.id;
        // insert reports false in .second when the section is already present. That catches two
        // jumps to one section, or a jump to the settings section.
        EXPECT_TRUE(asked.insert(jump.section).second) << "two items jump to " << jump.section;
    }
    EXPECT_NE(policy::find_section(menu::kSettingsSection), nullptr);
    std::set<std::string_view> listed;
    for (const policy::Section& section : policy::SECTIONS) listed.insert(section.name);
    // Equal sets prove both directions: no jump names an unlisted section, and the path list has
    // no section the menu never opens.
    EXPECT_EQ(listed, asked);
}

TEST(MenuModel, AboutCarriesTheNameVersionAndWebsiteOnly) {
    auto m = menu::build_menu(false);
    ASSERT_TRUE(m.ok());
    // About is the last Help entry with or without the update item, so back() finds it even though
    // this menu is built with updates off.
    const Entry& about = m->submenus[4].entries.back();
    ASSERT_EQ(about.role, Role::About);
    ASSERT_TRUE(about.about.has_value());
    EXPECT_EQ(*about.about, (menu::AboutInfo{"Quillmarch", "2.0.7", "https://quillmarch.com", "quillmarch.com"}));
    // An empty label leaves the item's text to the platform.
    EXPECT_TRUE(about.label.empty()) << "the platform's label";
}

TEST(MenuModel, AFaultyEntryFailsTheWholeMenu) {
    using menu::custom_item;
    using menu::submenu;
    // Each case is a tree with exactly one fault, plus a substring the returned error must
    // contain. The nested case shows that checking descends into submenus inside submenus.
    struct Case {
        std::string what;
        std::vector<Entry> tree;
        std::string error;
    } cases[] = {
        {"bad shortcut", {submenu("File", {custom_item("a", "A", "CmdOrCtrl+"), custom_item("b", "B")})},
         "the menu item a has a bad shortcut"},
        {"unknown modifier", {submenu("File", {custom_item("a", "A", "Hyper+A")})}, "unknown modifier"},
        {"id twice", {submenu("File", {custom_item("a", "A")}), submenu("Go", {custom_item("a", "B")})},
         "the menu id a is used twice"},
        {"no label", {submenu("File", {custom_item("a", "")})}, "has no label"},
        {"no id", {submenu("File", {custom_item("", "A")})}, "has no id"},
        {"untitled submenu", {submenu("", {})}, "has no title"},
        {"item at the top", {custom_item("a", "A")}, "not a submenu"},
        {"About without metadata", {submenu("Help", {menu::standard_item(Role::About)})}, "no metadata"},
        {"nested fault", {submenu("File", {submenu("More", {custom_item("x", "X", "Alt+Nowhere")})})},
         "the menu item x has a bad shortcut"},
    };
    for (auto& c : cases) {
        // c is taken by non-const reference so its tree can be moved into checked_menu.
        auto m = menu::checked_menu(std::move(c.tree));
        ASSERT_FALSE(m.ok()) << c.what;
        // Only a substring is matched, so the error may carry more context around it, such as the
        // item id.
        EXPECT_NE(m.error().find(c.error), std::string::npos) << c.what << ": " << m.error();
    }
    // A tree with a valid shortcut and a separator passes, so the helpers themselves do not cause
    // the failures above.
    EXPECT_TRUE(menu::checked_menu({menu::submenu("File", {custom_item("a", "A", "Alt+Left"), menu::separator()})}).ok());
}

// ---- shortcuts -------------------------------------------------------------------------------

TEST(Shortcuts, ParseIntoModifiersAndAKey) {
    // Each case gives the text, the expected CmdOrCtrl, Alt and Shift flags, and the normalized
    // key.
    struct Case {
        const char* text;
        bool primary, alt, shift;
        const char* key;
    } cases[] = {
        {"CmdOrCtrl+,", true, false, false, ","},
        {"CmdOrCtrl+P", true, false, false, "P"},
        {"CmdOrCtrl+R", true, false, false, "R"},
        {"CmdOrCtrl+0", true, false, false, "0"},
        {"CmdOrCtrl+=", true, false, false, "="},
        {"CmdOrCtrl+-", true, false, false, "-"},
        {"F11", false, false, false, "F11"},
        {"CmdOrCtrl+Shift+A", true, false, true, "A"},
        {"Alt+Left", false, true, false, "Left"},
        {"Alt+Right", false, true, false, "Right"},
        {"CmdOrCtrl+1", true, false, false, "1"},
        {"CmdOrCtrl+4", true, false, false, "4"},
        {"Shift+CmdOrCtrl+a", true, false, true, "A"},
        {"commandorcontrol+alt+f1", true, true, false, "F1"},
        {"CmdOrCtrl++", true, false, false, "+"},
        {"+", false, false, false, "+"},
        {"F24", false, false, false, "F24"},
        {"Up", false, false, false, "Up"},
    };
    // Modifier names match case-insensitively and in any order. A lowercase key comes back
    // uppercase ("a" to "A", "f1" to "F1"). A "+" after the last separator, or standing alone, is
    // the key itself.
    for (const auto& c : cases) {
        auto s = menu::parse_shortcut(c.text);
        ASSERT_TRUE(s.ok()) << c.text << ": " << s.error();
        EXPECT_EQ(*s, (menu::Shortcut{c.primary, c.alt, c.shift, c.key})) << c.text;
    }
}

TEST(Shortcuts, RejectWhatNoKeyboardHas) {
    // Refused inputs: an empty text or key, a key glued on by a doubled "+", any modifier but
    // CmdOrCtrl, Alt and Shift (plain Ctrl included), a repeated modifier, and unknown key names.
    // Also refused: function keys outside F1 to F24 or written with a leading zero, a space or
    // non-ASCII key, and a key name such as Left used as a modifier.
    for (const char* text : {"", "CmdOrCtrl+", "++", "+A", "CmdOrCtrl++A", "Hyper+A", "Ctrl+A", "CmdOrCtrl+CmdOrCtrl+A",
                             "Alt+Enter", "F0", "F25", "F011", "CmdOrCtrl+ ", "CmdOrCtrl+\xC3\xA9", "Left+A"}) {
        EXPECT_FALSE(menu::parse_shortcut(text).ok()) << '"' << text << '"';
    }
}

TEST(Shortcuts, EveryShortcutOfTheMenuParses) {
    auto m = menu::build_menu(true);
    ASSERT_TRUE(m.ok());
    int count = 0;
    for (const Entry& sub : m->submenus) {
        for (const Entry& e : sub.entries) {
            // Items without a shortcut carry an empty string and are skipped, so only real
            // shortcuts are counted.
            if (e.shortcut.empty()) continue;
            ++count;
            EXPECT_TRUE(menu::parse_shortcut(e.shortcut).ok()) << e.shortcut;
        }
    }
    // Fourteen items of kTree carry a shortcut: two in File, six in View and six in Go. Edit and
    // Help have none.
    EXPECT_EQ(count, 14);
}

// ---- actions ---------------------------------------------------------------------------------

namespace {

// The fixture holds a fake shell with a main window on an app page and a focused mini window. ctx
// refers to both shell and state, so it must stay declared after them.
class MenuActions : public ::testing::Test {
protected:
    FakeShell shell;
    // A default persisted state, from which the zoom reads as 1.0. The zoom cases below rely on
    // this, since one step in gives 1.1.
    state::AppState state{state::Persisted{}};
    shell::Context ctx{shell, state};

    // The main window on an app page and the mini window, which has the focus.
    void SetUp() override {
        shell.add("main", "https://app.quillmarch.com/dashboard");
        // The mini window holds the focus, so actions aimed at the focused window land there, not
        // on main.
        shell.add("orva", "https://app.quillmarch.com/orva-mini")->focused = true;
    }
    FakeWindow* main() { return shell.fake("main"); }
    FakeWindow* mini() { return shell.fake("orva"); }

    // Everything a window shows of what was done to it.
    static std::string trace(const FakeWindow* w) {
        std::string t = w->label() + ":";
        for (const auto& s : w->scripts) t += " eval[" + s + "]";
        for (const auto& n : w->navigations) t += " nav[" + n + "]";
        for (auto step : w->history_steps) t += step == shell::HistoryStep::Back ? " back" : " forward";
        for (bool on : w->fullscreen_changes) t += on ? " fullscreen-on" : " fullscreen-off";
        // std::to_string prints six decimals, so a zoom of 1.1 appears as "zoom=1.100000".
        if (w->zoom) t += " zoom=" + std::to_string(*w->zoom);
        t += " print=" + std::to_string(w->prints) + " reload=" + std::to_string(w->reloads) +
             " unmin=" + std::to_string(w->unminimizes) + " show=" + std::to_string(w->shows) +
             " focus=" + std::to_string(w->focuses);
        return t;
    }
    // A snapshot of every window, every created label, the posted count and the main_shown flag.
    // Comparing two snapshots proves that an action changed nothing.
    std::string everything() {
        std::string t;
        for (auto* w : shell.windows()) t += trace(shell.fake(w->label())) + "\n";
        for (const auto& c : shell.created) t += "created " + c + "\n";
        t += "posted " + std::to_string(shell.posted.size()) + " main_shown " + std::to_string(state.main_shown.load());
        return t;
    }
};

// The expected text of a section jump. It calls the page's desktop hook when present; otherwise it
// sends the page to the login URL.
std::string jump(const std::string& section) {
    return "window.__qmDesktop ? window.__qmDesktop.go(\"" + section +
           "\") : location.assign(\"https://quillmarch.com/login\")";
}

// Counters after the main window is brought forward: unminimized, shown and focused once each,
// with nothing printed or reloaded.
constexpr const char* kRevealed = " print=0 reload=0 unmin=1 show=1 focus=1";
constexpr const char* kUntouched = " print=0 reload=0 unmin=0 show=0 focus=0";

}  // namespace

TEST_F(MenuActions, EveryIdOfTheDispatchTable) {
    // One case per custom menu id, giving the expected traces of both windows and the labels of
    // any windows built.
    struct Case {
        std::string id;
        std::string main;      // trace of the main window afterwards
        std::string mini;      // trace of the mini window afterwards
        std::string created;   // windows built, in order
    } cases[] = {
        {"settings", "main: eval[" + jump("settings") + "]" + kRevealed, std::string("orva:") + kUntouched, ""},
        {"go-home", "main: eval[" + jump("home") + "]" + kRevealed, std::string("orva:") + kUntouched, ""},
        {"go-schedule", "main: eval[" + jump("schedule") + "]" + kRevealed, std::string("orva:") + kUntouched, ""},
        {"go-availability", "main: eval[" + jump("availability") + "]" + kRevealed, std::string("orva:") + kUntouched,
         ""},
        {"go-people", "main: eval[" + jump("people") + "]" + kRevealed, std::string("orva:") + kUntouched, ""},
        {"print", std::string("main:") + kUntouched, "orva: print=1 reload=0 unmin=0 show=0 focus=0", ""},
        {"reload", std::string("main:") + kUntouched, "orva: print=0 reload=1 unmin=0 show=0 focus=0", ""},
        {"back", std::string("main:") + kUntouched, std::string("orva: back") + kUntouched, ""},
        {"forward", std::string("main:") + kUntouched, std::string("orva: forward") + kUntouched, ""},
        {"fullscreen", std::string("main:") + kUntouched, std::string("orva: fullscreen-on") + kUntouched, ""},
        {"orva-mini", std::string("main:") + kUntouched, "orva: print=0 reload=0 unmin=1 show=1 focus=1", ""},
        {"help", std::string("main:") + kUntouched, std::string("orva:") + kUntouched, "help"},
        {"check-updates", std::string("main:") + kUntouched, std::string("orva:") + kUntouched, ""},
        {"zoom-in",
         "main: eval[" + browsing::sync_script(false, 1.1) + "] zoom=1.100000" + kUntouched,
         "orva: eval[" + browsing::sync_script(false, 1.1) + "] zoom=1.100000" + kUntouched, ""},
        {"zoom-out",
         "main: eval[" + browsing::sync_script(false, 0.9) + "] zoom=0.900000" + kUntouched,
         "orva: eval[" + browsing::sync_script(false, 0.9) + "] zoom=0.900000" + kUntouched, ""},
        {"zoom-reset",
         "main: eval[" + browsing::sync_script(false, 1.0) + "] zoom=1.000000" + kUntouched,
         "orva: eval[" + browsing::sync_script(false, 1.0) + "] zoom=1.000000" + kUntouched, ""},
    };
    // Each case gets its own shell, state and context, so counters and the created list start from
    // zero instead of adding up across cases.
    for (const auto& c : cases) {
        FakeShell fresh;
        state::AppState fresh_state{state::Persisted{}};
        shell::Context fresh_ctx{fresh, fresh_state};
        fresh.add("main", "https://app.quillmarch.com/dashboard");
        fresh.add("orva", "https://app.quillmarch.com/orva-mini")->focused = true;
        // Settings and the jumps act on main and reveal it even though mini has the focus. Print,
        // reload, history and full screen act on the focused mini window. The zoom items reach
        // both windows with a sync script and a zoom stepped from 1.0.
        menu::handle_menu_event(fresh_ctx, c.id);
        EXPECT_EQ(trace(fresh.fake("main")), c.main) << c.id;
        EXPECT_EQ(trace(fresh.fake("orva")), c.mini) << c.id;
        std::string created;
        for (const auto& label : fresh.created) created += label;
        EXPECT_EQ(created, c.created) << c.id;
    }
}

TEST_F(MenuActions, IdsOfNoCustomItemDoNothing) {
    // Ids that do not exactly match a custom item are ignored: wrong case, trailing whitespace or
    // newline, or the names of standard roles. Every window and the persisted state stay
    // unchanged.
    const std::string before = everything();
    for (const char* id : {"", "Settings", "settings ", "go-settings", "about", "quit", "copy", "undo", "select-all",
                           "zoom", "GO-HOME", "fullscreen\n"}) {
        menu::handle_menu_event(ctx, id);
        EXPECT_EQ(everything(), before) << '"' << id << '"';
    }
    EXPECT_EQ(state.persisted(), state::Persisted{});
}

TEST_F(MenuActions, TheUpdateCheckReturnsAtOnceAndTouchesNoWindow) {
    const std::string before = everything();
    // The update check leaves windows, created windows, posted count and main_shown exactly as
    // before.
    menu::handle_menu_event(ctx, "check-updates");
    EXPECT_EQ(everything(), before);
}

TEST_F(MenuActions, TargetIsTheFocusedWindowElseMainElseNone) {
    // The target is resolved in this order: the focused window, else the main window, else none.
    EXPECT_EQ(menu::menu_target_window(ctx), mini()->window);
    // Focus moves to a newly added help window, so it becomes the target once mini loses focus.
    // With nothing focused the target falls back to main, and after main is removed it is null.
    shell.add("help", "https://quillmarch.com/support")->focused = true;
    mini()->focused = false;
    EXPECT_EQ(menu::menu_target_window(ctx), shell.window("help"));
    shell.fake("help")->focused = false;
    EXPECT_EQ(menu::menu_target_window(ctx), main()->window);
    shell.remove("main");
    EXPECT_EQ(menu::menu_target_window(ctx), nullptr);
    // Targeted actions without a target do nothing.
    const std::string before = everything();
    // Each targeted id with a null target leaves the snapshot unchanged.
    for (const char* id : {"print", "reload", "back", "forward", "fullscreen"}) menu::handle_menu_event(ctx, id);
    EXPECT_EQ(everything(), before);
}

TEST_F(MenuActions, JumpsRevealTheMainWindowAndActThereEvenWithoutAFocusedWindow) {
    // With no window focused, a jump still finds main by its label, sets main_shown and runs its
    // script only there.
    mini()->focused = false;
    menu::handle_menu_event(ctx, "go-schedule");
    EXPECT_TRUE(state.main_shown.load());
    EXPECT_EQ(main()->scripts, std::vector<std::string>{jump("schedule")});
    EXPECT_EQ(main()->unminimizes, 1);
    EXPECT_TRUE(mini()->scripts.empty());
}

TEST_F(MenuActions, JumpsWithoutAMainWindowDoNothing) {
    shell.remove("main");
    const std::string before = everything();
    // jump_to_section is called directly here. With no main window, nothing is evaluated or
    // created and main_shown stays false.
    menu::jump_to_section(ctx, "home");
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(state.main_shown.load());
}

TEST_F(MenuActions, SectionJumpScriptText) {
    EXPECT_EQ(menu::section_jump_script("availability"),
              "window.__qmDesktop ? window.__qmDesktop.go(\"availability\") : "
              "location.assign(\"https://quillmarch.com/login\")");
}

TEST_F(MenuActions, HelpIsOneWindowRaisedAgainAndBuiltAnewAfterItCloses) {
    menu::handle_menu_event(ctx, "help");
    // The second event finds the open help window and raises it instead of building another. That
    // leaves one creation and, after both events, one unminimize and one focus.
    menu::handle_menu_event(ctx, "help");
    EXPECT_EQ(shell.created, std::vector<std::string>{"help"});
    FakeWindow* help = shell.fake("help");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->plan.url, "https://quillmarch.com/support");
    EXPECT_EQ(help->plan.title, "Quillmarch Help");
    EXPECT_EQ(help->unminimizes, 1);
    EXPECT_EQ(help->focuses, 1);
    shell.remove("help");
    // Once the help window is removed, the next event builds a fresh one, so the created list
    // holds two entries.
    menu::handle_menu_event(ctx, "help");
    EXPECT_EQ(shell.created, (std::vector<std::string>{"help", "help"}));
}

TEST_F(MenuActions, HelpThatCannotBeBuiltOpensTheSupportPageInTheMainWindow) {
    // With window creation failing, the support page loads in the main window instead, which is
    // focused and marked shown.
    shell.fail_creation = true;
    menu::handle_menu_event(ctx, "help");
    EXPECT_EQ(main()->navigations, std::vector<std::string>{"https://quillmarch.com/support"});
    EXPECT_EQ(main()->focuses, 1);
    EXPECT_TRUE(state.main_shown.load());
}

TEST_F(MenuActions, MiniOrvaOpensTheMiniWindowWhenItIsClosed) {
    // With the mini window closed, its menu item builds it again on the mini app page.
    shell.remove("orva");
    menu::handle_menu_event(ctx, "orva-mini");
    ASSERT_NE(shell.fake("orva"), nullptr);
    EXPECT_EQ(shell.fake("orva")->plan.url, "https://app.quillmarch.com/orva-mini");
}

TEST_F(MenuActions, FullScreenToggles) {
    // Each case gives the current full-screen flag, whether reading it fails, and the single value
    // the toggle must set.
    struct Case {
        bool fullscreen;
        bool unknown;
        bool after;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases) {
        FakeWindow* w = mini();
        w->fullscreen = c.fullscreen;
        w->fullscreen_unknown = c.unknown;
        // The change list is cleared per case so each case sees exactly one change.
        w->fullscreen_changes.clear();
        menu::handle_menu_event(ctx, "fullscreen");
        EXPECT_EQ(w->fullscreen_changes, std::vector<bool>{c.after}) << c.fullscreen << c.unknown;
    }
    EXPECT_TRUE(main()->scripts.empty()) << "nothing is sent to a page here";
}

// ---- zoom --------------------------------------------------------------------------------------

TEST(ZoomSteps, StepTables) {
    // Each case starts from a zoom and applies next_zoom once per expected step, feeding each
    // result back in.
    struct Case {
        double from;
        menu::ZoomKind kind;
        std::vector<double> steps;
    } cases[] = {
        {1.0, menu::ZoomKind::In, {1.1, 1.25, 1.5, 1.75, 2.0, 2.0}},
        {1.0, menu::ZoomKind::Out, {0.9, 0.8, 0.75, 0.67, 0.5, 0.5}},
        {1.3, menu::ZoomKind::In, {1.1}},
        {1.3, menu::ZoomKind::Out, {0.9}},
        {0.675, menu::ZoomKind::In, {0.75}},
        {0.685, menu::ZoomKind::In, {1.1}},
        {1.33, menu::ZoomKind::Out, {0.9}},
        {1.245, menu::ZoomKind::In, {1.5}},
        {0.5, menu::ZoomKind::Out, {0.5}},
        {1.75, menu::ZoomKind::Reset, {1.0}},
        {1.0, menu::ZoomKind::Reset, {1.0}},
    };
    // Steps walk the table and stop at its ends, 2.0 going in and 0.5 going out. A value 0.005
    // from a step counts as that step: 0.675 as 0.67, 1.245 as 1.25. A value farther from every
    // step, such as 0.685, 1.3 or 1.33, is treated as 1.0 and steps to 1.1 or 0.9. Reset gives
    // 1.0.
    for (const auto& c : cases) {
        double z = c.from;
        std::vector<double> seen;
        for (size_t i = 0; i < c.steps.size(); ++i) seen.push_back(z = menu::next_zoom(z, c.kind));
        EXPECT_EQ(seen, c.steps) << c.from;
    }
    // Eleven steps with 1.0 at index 5: five below it (0.5 to 0.9) and five above it (1.1 to 2.0),
    // matching the walks above.
    EXPECT_EQ(menu::ZOOM_STEPS.size(), 11u);
    EXPECT_EQ(menu::ZOOM_STEPS[5], 1.0);
}

namespace {

// The fixture's state writes desktop-state.json in a temporary folder through the host system's
// file storage, so a test can read back what a step saved.
class ZoomFile : public ::testing::Test {
protected:
    qm::testing::TempFolder folder;
    FakeShell shell;

    std::filesystem::path file() const { return folder.path() / "desktop-state.json"; }
    std::unique_ptr<state::AppState> state_with(std::optional<double> zoom) {
        // Leaves the first persisted field empty and stores only the given zoom.
        return std::make_unique<state::AppState>(file(), qm::testing::os_files(), state::Persisted{std::nullopt, zoom});
    }
    std::optional<double> zoom_in_file() const {
        auto text = qm::testing::read_file(file());
        // A missing file yields nullopt, as do an unparsable file and a record without a zoom.
        if (!text) return std::nullopt;
        auto record = state::parse_state(*text);
        return record ? record->zoom : std::nullopt;
    }
};

}  // namespace

TEST_F(ZoomFile, EveryStepWritesTheFileAlsoWhenTheZoomStaysTheSame) {
    struct Case {
        std::optional<double> stored;
        menu::ZoomKind kind;
        double written;
    } cases[] = {
        {1.0, menu::ZoomKind::Reset, 1.0},
        {std::nullopt, menu::ZoomKind::Reset, 1.0},
        {2.0, menu::ZoomKind::In, 2.0},
        {0.5, menu::ZoomKind::Out, 0.5},
        {3.0, menu::ZoomKind::In, 1.1},   // out of range: reads as 1.0
        {1.3, menu::ZoomKind::In, 1.1},
        {1.0, menu::ZoomKind::In, 1.1},
    };
    // At a table end (2.0 in, 0.5 out) and on a reset from 1.0 the value stays the same but is
    // still written. A stored 3.0 is outside the table's range and reads as 1.0, so one step in
    // writes 1.1. A missing zoom also reads as 1.0.
    for (const auto& c : cases) {
        // The file is removed first so a written value can only come from this case's step.
        std::filesystem::remove(file());
        auto state = state_with(c.stored);
        shell::Context ctx{shell, *state};
        menu::zoom_step(ctx, c.kind);
        EXPECT_EQ(zoom_in_file(), c.written) << c.stored.value_or(-1);
        // The in-memory effective zoom must match what was written.
        EXPECT_EQ(state->effective_zoom(), c.written);
    }
}

TEST_F(ZoomFile, AStepZoomsAndSyncsEveryWindowWithItsOwnFullScreenFlag) {
    auto state = state_with(1.25);
    shell::Context ctx{shell, *state};
    FakeWindow* main = shell.add("main", "https://quillmarch.com/dashboard");
    FakeWindow* mini = shell.add("orva", "https://quillmarch.com/orva-mini");
    FakeWindow* help = shell.add("help", "https://quillmarch.com/support");
    FakeWindow* page = shell.add("page-1", "https://quillmarch.com/schedules");
    main->fullscreen = true;
    help->fullscreen_unknown = true;
    // From a stored 1.25, zoom-out gives 1.1 in all four windows, including the page window.
    menu::handle_menu_event(ctx, "zoom-out");
    for (FakeWindow* w : {main, mini, help, page}) {
        EXPECT_EQ(w->zoom, 1.1) << w->label();
        ASSERT_EQ(w->scripts.size(), 1u) << w->label();
    }
    // Each sync carries its own window's full-screen flag: true for main, false for mini. The help
    // window, whose flag cannot be read, reports false.
    EXPECT_EQ(main->scripts[0], R"(window.__qmDesktop && window.__qmDesktop.sync({"fullscreen":true,"zoom":1.1}))");
    EXPECT_EQ(mini->scripts[0], R"(window.__qmDesktop && window.__qmDesktop.sync({"fullscreen":false,"zoom":1.1}))");
    EXPECT_EQ(help->scripts[0], R"(window.__qmDesktop && window.__qmDesktop.sync({"fullscreen":false,"zoom":1.1}))");
    EXPECT_EQ(zoom_in_file(), 1.1);
}

// ---- sync record and the resize handler ---------------------------------------------------------

TEST(Sync, RecordTextKeepsTheKeyOrderAndOneDecimalForWholeNumbers) {
    // Keys come out in the order fullscreen, then zoom. A whole number such as 1.0 prints as
    // "1.0", not "1"; 0.67 keeps its digits; a NaN zoom becomes JSON null.
    EXPECT_EQ(browsing::sync_script(false, 1.25),
              R"(window.__qmDesktop && window.__qmDesktop.sync({"fullscreen":false,"zoom":1.25}))");
    EXPECT_EQ(browsing::sync_record(true, 1.0), R"({"fullscreen":true,"zoom":1.0})");
    EXPECT_EQ(browsing::sync_record(false, 0.67), R"({"fullscreen":false,"zoom":0.67})");
    EXPECT_EQ(browsing::sync_record(false, std::nan("")), R"({"fullscreen":false,"zoom":null})");
}

TEST(Sync, TheMainPageLearnsEachChangeOfFullScreenOnce) {
    FakeShell shell;
    state::AppState state{state::Persisted{std::nullopt, 1.25}};
    shell::Context ctx{shell, state};
    FakeWindow* main = shell.add("main", "https://quillmarch.com/dashboard");
    FakeWindow* mini = shell.add("orva", "https://quillmarch.com/orva-mini");
    // Delivers a Resized event for the given window through the browsing handler.
    const auto resize = [&](FakeWindow* w) { browsing::handle_window_event(ctx, *w, shell::WindowEvent::Resized); };

    // Full screen is still off, as it starts, so the resize sends nothing.
    resize(main);   // an ordinary resize
    EXPECT_TRUE(main->scripts.empty());
    main->fullscreen = true;
    resize(main);
    resize(main);   // the state came with two events: told once
    main->fullscreen = false;
    // Leaving full screen sends the record with false.
    resize(main);
    main->fullscreen_unknown = true;   // a failed question counts as not in full screen
    // An unreadable state counts as off. Off is what the page was last told, so nothing is sent
    // and the list ends with exactly two scripts, on then off.
    resize(main);
    EXPECT_EQ(main->scripts,
              (std::vector<std::string>{browsing::sync_script(true, 1.25), browsing::sync_script(false, 1.25)}));
    mini->fullscreen = true;
    // The mini window's resizes send nothing, even on entering full screen.
    resize(mini);
    EXPECT_TRUE(mini->scripts.empty()) << "only the main window's resizes are handled";
}
