// Platform rules that are pure: the title-bar action names and the Windows shell-execute parameters.
#include <gtest/gtest.h>

#include "platform/shell_execute.h"
#include "platform/titlebar_action.h"

using namespace qm::platform;

// A setting the mapping does not know falls back to "None", so a new desktop value leaves the
// title bar without an action.
TEST(TitlebarAction, DesktopSettingsMapToActionNames) {
    EXPECT_EQ(titlebar_action_from_desktop_setting("toggle-maximize"), "Maximize");
    EXPECT_EQ(titlebar_action_from_desktop_setting("minimize"), "Minimize");
    EXPECT_EQ(titlebar_action_from_desktop_setting("none"), "None");
    EXPECT_EQ(titlebar_action_from_desktop_setting("something-new"), "None");
}

// A URL goes to the default verb, with no verb, class, parameters or directory and an empty mask,
// so the shell picks the handler that is registered for the scheme.
TEST(ShellExecute, UrlsUseTheDefaultVerbFoldersFallBackToExplore) {
    const ShellExecuteParams url = open_with_default_verb("mailto:a@example.org");
    EXPECT_EQ(ShellExecuteParams::kStructSize, 112u);
    EXPECT_EQ(url.mask, 0u);
    EXPECT_FALSE(url.has_owner_window);
    EXPECT_FALSE(url.verb);
    EXPECT_EQ(url.file, "mailto:a@example.org");
    EXPECT_FALSE(url.parameters);
    EXPECT_FALSE(url.directory);
    EXPECT_EQ(url.show, 1);
    EXPECT_FALSE(url.class_name);

    // The fallback keeps the text as given, not the absolute path used for the folder call.
    const ShellExecuteParams folder = explore_folder(R"(..\Reports)");
    // The folder call names both the "explore" verb and the "folder" class.
    EXPECT_EQ(folder.verb, "explore");
    EXPECT_EQ(folder.class_name, "folder");
    EXPECT_EQ(folder.mask, ShellExecuteParams::kMaskClassName);   // without it the class is ignored
    EXPECT_EQ(folder.file, R"(..\Reports)");
    EXPECT_EQ(folder.show, 1);
}

// The prefix comes off only for drive and UNC forms. A volume path keeps it, and so does a path
// too long to be valid without it: here 300 characters follow the drive root.
TEST(ShellExecute, ExtendedLengthPrefixIsDroppedOnlyWhenThePathStaysValid) {
    EXPECT_EQ(without_extended_length_prefix(R"(\\?\C:\Users\me\Downloads)"), R"(C:\Users\me\Downloads)");
    // The UNC form turns "\\?\UNC\" back into the two leading backslashes of an ordinary share
    // path.
    EXPECT_EQ(without_extended_length_prefix(R"(\\?\UNC\server\share\x)"), R"(\\server\share\x)");
    EXPECT_EQ(without_extended_length_prefix(R"(C:\plain)"), R"(C:\plain)");
    EXPECT_EQ(without_extended_length_prefix(R"(\\?\Volume{1234}\x)"), R"(\\?\Volume{1234}\x)");
    const std::string long_path = R"(\\?\C:\)" + std::string(300, 'a');
    EXPECT_EQ(without_extended_length_prefix(long_path), long_path);
}
