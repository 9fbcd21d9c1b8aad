// Release archives and the Linux installation: entry rules, unpacking small archives made during the
// test, and the switch of ROOT/current, all or nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater/archive_rules.h"
#include "read_download.h"
#include "port/linux/updater/tar_installer.h"
#include "updater_support.h"

namespace fs = std::filesystem;
using namespace qm;
using namespace qm::updater;
using namespace qm::updater::linux_desktop;
using qm::testing::make_tar;
using qm::testing::read_everything;
using qm::testing::read_file;
using qm::testing::release_tree;
using qm::testing::TarEntry;
using qm::testing::TempFolder;
using qm::testing::write_file;

namespace {

// Every path below a folder (links not followed), relative, sorted; links marked with " -> target".
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string line = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) line += " -> " + fs::read_symlink(it->path()).string();
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// unpack_release from the file opened once.
Status unpack_file(const fs::path& archive, const fs::path& folder) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + archive.string());
    Status ok = unpack_release(fd, folder, "quillmarch");
    ::close(fd);
    return ok;
}

// A release archive with one extra entry.
std::string release_with(const TarEntry& extra) {
    auto entries = release_tree();
    entries.push_back(extra);
    return make_tar(entries);
}

struct BadArchive {
    const char* name;
    std::string bytes;
};

std::vector<BadArchive> bad_archives() {
    const std::string good = make_tar(release_tree());
    return {
        {"parent path", release_with({TarEntry::File, "../escaped", "x", 0644, ""})},
        {"parent inside", release_with({TarEntry::File, "webext/../../escaped", "x", 0644, ""})},
        {"absolute path", release_with({TarEntry::File, "/tmp/qm-escaped", "x", 0644, ""})},
        {"symbolic link", release_with({TarEntry::Symlink, "webext/up", "", 0777, "../.."})},
        {"link then through it",
         [] {
             auto e = release_tree();
             e.push_back({TarEntry::Symlink, "out", "", 0777, "/tmp"});
             e.push_back({TarEntry::File, "out/qm-escaped", "x", 0644, ""});
             return make_tar(e);
         }()},
        {"hard link", release_with({TarEntry::Hardlink, "again", "", 0644, "quillmarch"})},
        {"device", release_with({TarEntry::CharDevice, "null", "", 0666, ""})},
        {"fifo", release_with({TarEntry::Fifo, "pipe", "", 0644, ""})},
        {"backslash", release_with({TarEntry::File, "webext\\..\\x", "x", 0644, ""})},
        {"no program", make_tar({{TarEntry::File, "webext/libqm-webext.so", "x", 0644, ""}})},
        {"program not executable", make_tar({{TarEntry::File, "quillmarch", "x", 0644, ""}})},
        {"program is a folder", make_tar({{TarEntry::Dir, "quillmarch", "", 0755, ""}})},
        {"program in a sub-folder", make_tar({{TarEntry::File, "bin/quillmarch", "x", 0755, ""}})},
        {"truncated", good.substr(0, good.size() / 2 + 100)},
        {"not an archive", "this is not a tar archive, only text that goes on for a while...."},
        {"empty", ""},
    };
}

}  // namespace

TEST(ArchiveRules, EntryPathsStayInsideTheirFolder) {
    struct Case {
        const char* raw;
        const char* path;   // nullptr: refused
    } cases[] = {
        {"quillmarch", "quillmarch"},
        {"./quillmarch", "quillmarch"},
        {"./", ""},
        {".", ""},
        {"webext/", "webext"},
        {"./webext//libqm-webext.so", "webext/libqm-webext.so"},
        {"a/./b", "a/b"},
        {"..a/b..", "..a/b.."},
        {"", nullptr},
        {"/etc/passwd", nullptr},
        {"//etc", nullptr},
        {"..", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/..", nullptr},
        {"./../x", nullptr},
        {"a\\..\\x", nullptr},
    };
    for (const auto& c : cases) {
        auto r = entry_path(c.raw);
        if (c.path) {
            ASSERT_TRUE(r.ok()) << c.raw << ": " << r.error();
            EXPECT_EQ(*r, c.path) << c.raw;
        } else {
            EXPECT_FALSE(r.ok()) << c.raw;
        }
    }
    EXPECT_FALSE(entry_path(std::string_view("a\0b", 3)).ok());
}

TEST(ArchiveRules, OnlyFilesAndFoldersAreAllowed) {
    EXPECT_TRUE(check_entry_kind(EntryKind::File, "a").ok());
    EXPECT_TRUE(check_entry_kind(EntryKind::Directory, "a").ok());
    for (EntryKind kind : {EntryKind::Symlink, EntryKind::Hardlink, EntryKind::Device, EntryKind::Fifo,
                           EntryKind::Socket, EntryKind::Unknown}) {
        EXPECT_FALSE(check_entry_kind(kind, "a").ok());
    }
}

TEST(ReleaseArchive, AGoodArchiveUnpacksWithSafeModes) {
    for (bool gzip : {false, true}) {
        TempFolder folder;
        const fs::path archive = folder.path() / "release.tar";
        auto entries = release_tree("#!/bin/sh\n");
        entries.push_back({TarEntry::File, "share/data.txt", "data", 06777, ""});   // set-id and world-writable
        write_file(archive, make_tar(entries, gzip));
        fs::create_directory(folder.path() / "out");
        Status ok = unpack_file(archive, folder.path() / "out");
        ASSERT_TRUE(ok.ok()) << ok.error();
        EXPECT_EQ(tree(folder.path() / "out"),
                  (std::vector<std::string>{"quillmarch", "share", "share/data.txt", "webext", "webext/libqm-webext.so"}));
        EXPECT_EQ(read_file(folder.path() / "out/quillmarch"), "#!/bin/sh\n");
        struct stat st {};
        ASSERT_EQ(::stat((folder.path() / "out/quillmarch").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        ASSERT_EQ(::stat((folder.path() / "out/share/data.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
}

TEST(ReleaseArchive, ABadArchiveWritesNothing) {
    for (const auto& bad : bad_archives()) {
        TempFolder folder;
        const fs::path archive = folder.path() / "release.tar";
        write_file(archive, bad.bytes);
        fs::create_directory(folder.path() / "out");
        Status ok = unpack_file(archive, folder.path() / "out");
        EXPECT_FALSE(ok.ok()) << bad.name;
        EXPECT_TRUE(tree(folder.path() / "out").empty()) << bad.name;
        EXPECT_EQ(TempFolder::entries(folder.path()), (std::vector<std::string>{"out", "release.tar"})) << bad.name;
        EXPECT_FALSE(fs::exists("/tmp/qm-escaped")) << bad.name;
    }
}

class Installation : public ::testing::Test {
protected:
    // ROOT/2.0.5 (an older version), ROOT/2.0.7 (running), ROOT/current -> 2.0.7, and a folder that is
    // no version.
    void SetUp() override {
        fs::create_directories(root / "2.0.5");
        fs::create_directories(root / "2.0.7/webext");
        fs::create_directories(root / "notes");
        write_file(root / "2.0.5/quillmarch", "old");
        write_file(root / "2.0.7/quillmarch", "running");
        write_file(root / "2.0.7/webext/libqm-webext.so", "ext");
        fs::create_directory_symlink("2.0.7", root / "current");
    }

    // What the installer does with an archive downloaded into the file it hands out; check stands in
    // for the update component's (by default it reads the whole file, as a signature check does).
    Result<std::string> install(TarInstaller& installer, const std::string& archive, const std::string& version,
                                const DownloadCheck& check = read_everything) {
        auto file = installer.create_download_file();
        if (!file) return fail(file.error());
        EXPECT_EQ(file->parent_path(), root);
        write_file(*file, archive);
        auto result = installer.install(*file, version, check);
        fs::remove(*file);
        return result;
    }

    TempFolder folder;
    const fs::path root = fs::canonical(folder.path()) / "opt";
    const fs::path executable = root / "2.0.7/quillmarch";
};

TEST_F(Installation, TheLayoutIsFoundFromTheExecutable) {
    auto layout = find_layout(executable, "2.0.7");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->root, root);
    EXPECT_EQ(layout->running_folder, "2.0.7");
    EXPECT_EQ(layout->program, "quillmarch");

    fs::create_directories(folder.path() / "build");
    write_file(folder.path() / "build/quillmarch", "dev");
    EXPECT_FALSE(find_layout(folder.path() / "build/quillmarch", "2.0.7"));   // a build folder
    EXPECT_FALSE(find_layout(executable, "2.0.8"));                          // folder not named after it
    EXPECT_FALSE(find_layout(root / "2.0.5/quillmarch", "2.0.5"));           // current leads elsewhere
    EXPECT_FALSE(find_layout("quillmarch", "2.0.7"));                        // not absolute
    EXPECT_FALSE(find_layout("", "2.0.7"));
    fs::remove(root / "current");
    fs::create_directory(root / "current");
    EXPECT_FALSE(find_layout(executable, "2.0.7"));                          // current is no link
}

TEST_F(Installation, ANewVersionIsSwitchedInAndThePreviousOneKept) {
    TarInstaller installer(executable, "2.0.7");
    auto program = install(installer, make_tar(release_tree("next")), "2.0.8");
    ASSERT_TRUE(program.ok()) << program.error();
    EXPECT_EQ(*program, (root / "current/quillmarch").string());
    EXPECT_EQ(fs::read_symlink(root / "current"), "2.0.8");
    EXPECT_EQ(read_file(root / "current/quillmarch"), "next");
    // The older version went; the running one stays for a rollback; no temporary files are left.
    EXPECT_EQ(TempFolder::entries(root), (std::vector<std::string>{"2.0.7", "2.0.8", "current", "notes"}));
    EXPECT_EQ(tree(root / "2.0.7"), (std::vector<std::string>{"quillmarch", "webext", "webext/libqm-webext.so"}));
    EXPECT_EQ(tree(root / "2.0.8"), (std::vector<std::string>{"quillmarch", "webext", "webext/libqm-webext.so"}));
}

TEST_F(Installation, ALeftOverFolderOfTheVersionIsReplaced) {
    fs::create_directories(root / "2.0.8/stale");
    write_file(root / "2.0.8/quillmarch", "half");
    TarInstaller installer(executable, "2.0.7");
    auto program = install(installer, make_tar(release_tree("next")), "2.0.8");
    ASSERT_TRUE(program.ok()) << program.error();
    EXPECT_EQ(tree(root / "2.0.8"), (std::vector<std::string>{"quillmarch", "webext", "webext/libqm-webext.so"}));
    EXPECT_EQ(read_file(root / "2.0.8/quillmarch"), "next");
}

TEST_F(Installation, AFailedInstallationLeavesEverythingAsItWas) {
    const auto before = tree(root);
    TarInstaller installer(executable, "2.0.7");
    for (const auto& bad : bad_archives()) {
        auto program = install(installer, bad.bytes, "2.0.8");
        EXPECT_FALSE(program.ok()) << bad.name;
        EXPECT_EQ(tree(root), before) << bad.name;
    }
    // Versions that are no folder names, the running one, or older ones: current never moves back.
    for (const char* version : {"..", ".", "current", "2.0.8/../x", "", "2.0.7", "2.0.7+b1", "2.0.7-rc.1", "2.0.5",
                                "1.9.99"}) {
        EXPECT_FALSE(install(installer, make_tar(release_tree()), version).ok()) << version;
        EXPECT_EQ(tree(root), before) << version;
    }
    // A download whose check fails.
    auto refused = install(installer, make_tar(release_tree()), "2.0.8",
                           [](OpenDownload&) -> Status { return fail("the signature does not match the file"); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the signature does not match the file");
    EXPECT_EQ(tree(root), before);
}

TEST_F(Installation, WhatWasCheckedIsWhatIsUnpackedWhateverHappensToTheFilesName) {
    // While the download is checked, another file takes its name: the installer unpacks the file it
    // checked, which it holds open, not the one now under that name.
    TarInstaller installer(executable, "2.0.7");
    const fs::path swapped = folder.path() / "swapped.tar";
    write_file(swapped, make_tar(release_tree("swapped in")));
    fs::path download;
    auto program = install(installer, make_tar(release_tree("checked")), "2.0.8", [&](OpenDownload& file) -> Status {
        Status read = read_everything(file);
        for (const auto& entry : fs::directory_iterator(root)) {
            if (entry.path().filename().string().starts_with(".download-")) download = entry.path();
        }
        fs::rename(swapped, download);
        return read;
    });
    ASSERT_TRUE(program.ok()) << program.error();
    ASSERT_FALSE(download.empty());
    EXPECT_EQ(read_file(root / "2.0.8/quillmarch"), "checked");
}

TEST_F(Installation, AProgramOutsideTheLayoutCanNeitherDownloadNorInstall) {
    fs::create_directories(folder.path() / "build");
    write_file(folder.path() / "build/quillmarch", "dev");
    const auto before = tree(folder.path());
    TarInstaller installer(folder.path() / "build/quillmarch", "2.0.7");
    EXPECT_FALSE(installer.create_download_file().ok());
    write_file(folder.path() / "release.tar", make_tar(release_tree()));
    EXPECT_FALSE(installer.install(folder.path() / "release.tar", "2.0.8", read_everything).ok());
    fs::remove(folder.path() / "release.tar");
    EXPECT_EQ(tree(folder.path()), before);
}
