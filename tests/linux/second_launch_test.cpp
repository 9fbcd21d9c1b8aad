// The second-launch hand-off on Linux: which folder holds its lock and socket, and how the running
// shell serves the socket (a bounded number of connections, each within its time, and no busy loop
// when the process has no descriptor left).
#include <gtest/gtest.h>

#include <dirent.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "port/linux/services/hand_off_socket.h"
#include "platform/second_launch_frame.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace qm::platform;
using namespace qm::platform::linux_desktop;
using qm::testing::TempFolder;

namespace {

constexpr uid_t kNobody = 65534;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

void make_folder(const fs::path& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;   // whatever the umask
}

}  // namespace

// $XDG_RUNTIME_DIR when it is the user's own and private; else the folder under /tmp; else, when
// that is someone else's or not a real folder, the folder in the user's cache home.
TEST(HandOffFolder, TheFirstPrivateFolderOfTheUsersOwnIsTaken) {
    enum class Temporary { Missing, Ours, OursOpen, Nobodys, LinkToOurs, File };
    enum class Chosen { Runtime, Temporary, Home, None };
    struct Case {
        const char* name;
        mode_t runtime;   // 0: no runtime folder
        Temporary temporary;
        bool home_is_link;
        Chosen chosen;
    };
    const Case cases[] = {
        {"a private runtime folder", 0700, Temporary::Nobodys, false, Chosen::Runtime},
        {"a runtime folder others may enter", 0755, Temporary::Missing, false, Chosen::Temporary},
        {"no runtime folder, nothing under /tmp yet", 0, Temporary::Missing, false, Chosen::Temporary},
        {"our own folder under /tmp, opened up", 0, Temporary::OursOpen, false, Chosen::Temporary},
        {"our own private folder under /tmp", 0, Temporary::Ours, false, Chosen::Temporary},
        {"someone else's folder under /tmp", 0, Temporary::Nobodys, false, Chosen::Home},
        {"a link under /tmp to a folder of ours", 0, Temporary::LinkToOurs, false, Chosen::Home},
        {"a file under /tmp", 0, Temporary::File, false, Chosen::Home},
        {"a link under /tmp and a link in the cache home", 0, Temporary::LinkToOurs, true, Chosen::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.temporary == Temporary::Nobodys && ::geteuid() != 0) {
            std::printf("skipped (a folder of another user needs root): %s\n", c.name);
            continue;
        }
        TempFolder root;
        const fs::path elsewhere = root.path() / "elsewhere";
        make_folder(elsewhere, 0700);
        HandOffFolders folders;
        if (c.runtime) {
            folders.runtime = root.path() / "run";
            make_folder(folders.runtime, c.runtime);
        }
        folders.temporary = root.path() / "tmp-folder";
        switch (c.temporary) {
            case Temporary::Missing: break;
            case Temporary::Ours: make_folder(folders.temporary, 0700); break;
            case Temporary::OursOpen: make_folder(folders.temporary, 0777); break;
            case Temporary::Nobodys:
                make_folder(folders.temporary, 0777);
                ASSERT_EQ(::chown(folders.temporary.c_str(), kNobody, kNobody), 0);
                break;
            case Temporary::LinkToOurs: fs::create_directory_symlink(elsewhere, folders.temporary); break;
            case Temporary::File: qm::testing::write_file(folders.temporary, "x"); break;
        }
        // The cache home does not exist yet: it is made, as the user's own.
        folders.home = root.path() / "cache" / "com.quillmarch.desktop-instance";
        if (c.home_is_link) {
            fs::create_directory(root.path() / "cache");
            fs::create_directory_symlink(elsewhere, folders.home);
        }

        const auto chosen = private_folder(folders, ::getuid());
        switch (c.chosen) {
            case Chosen::Runtime: EXPECT_EQ(chosen.ok() ? *chosen : chosen.error(), folders.runtime); break;
            case Chosen::Temporary: EXPECT_EQ(chosen.ok() ? *chosen : chosen.error(), folders.temporary); break;
            case Chosen::Home: EXPECT_EQ(chosen.ok() ? *chosen : chosen.error(), folders.home); break;
            case Chosen::None:
                ASSERT_FALSE(chosen.ok()) << *chosen;
                EXPECT_NE(chosen.error().find(folders.temporary + " is not a folder of this user"), std::string::npos)
                    << chosen.error();
                EXPECT_NE(chosen.error().find(folders.home + " is not a folder of this user"), std::string::npos)
                    << chosen.error();
                break;
        }
        if (chosen.ok() && c.chosen != Chosen::Runtime) {
            EXPECT_EQ(mode_of(*chosen), 0700u);
        }
        // Nothing of anyone else's is changed, and a link's target is left as it was.
        if (c.temporary == Temporary::Nobodys) {
            EXPECT_EQ(mode_of(folders.temporary), 0777u);
        }
        EXPECT_EQ(mode_of(elsewhere), 0700u);
        EXPECT_TRUE(TempFolder::entries(elsewhere).empty());
    }
}

TEST(HandOffFolder, ARelativeRuntimeFolderIsNoCandidate) {
    TempFolder root;
    HandOffFolders folders{"relative/run", (root.path() / "tmp-folder").string(), ""};
    const auto chosen = private_folder(folders, ::getuid());
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(*chosen, folders.temporary);
}

namespace {

// A running shell's socket served on this thread's GLib main loop, in a folder of its own.
class HandOffServer : public ::testing::Test {
protected:
    void start(const HandOffLimits& limits) {
        limits_ = limits;
        auto claim = claim_single_instance_in(folder_.path().string(), {"quillmarch"}, limits);
        ASSERT_TRUE(claim.ok()) << claim.error();
        ASSERT_TRUE(claim->running);
        running_ = std::move(claim->running);
        running_->listen([this](const IncomingLaunch& launch) { received_.push_back(launch.launch.arguments); });
    }

    // Runs the main loop for `time`, or until `done`, sleeping while nothing is due; sample_ runs
    // after every event.
    void run_loop(std::chrono::milliseconds time, const std::function<bool()>& done = nullptr) {
        bool over = false;
        const guint timer = g_timeout_add(static_cast<guint>(time.count()), [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        }, &over);
        while (!over && !(done && done())) {
            g_main_context_iteration(nullptr, TRUE);
            if (sample_) sample_();
        }
        if (!over) g_source_remove(timer);
    }

    // A connection to the socket that sends nothing.
    int connect_idle() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_.path() / second_launch::socket_file_name()).string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        clients_.push_back(fd);
        return fd;
    }

    // A later launch, as its own process makes it, from another thread (it waits for this one's loop).
    std::thread launch(std::vector<std::string> argv) {
        return std::thread([this, argv] {
            auto claim = claim_single_instance_in(folder_.path().string(), argv, limits_);
            EXPECT_TRUE(claim.ok() && !claim->running);
        });
    }

    void TearDown() override {
        for (int fd : clients_) ::close(fd);
        running_.reset();
    }

    TempFolder folder_;
    HandOffLimits limits_;
    std::unique_ptr<SingleInstance> running_;
    std::vector<std::vector<std::string>> received_;
    std::vector<int> clients_;
    std::function<void()> sample_;
};

// The descriptors this process has open.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// True when the server has closed the connection (it reads as ended).
bool closed_by_server(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

}  // namespace

// Idle connections take at most the cap; each is dropped when its time is up, and a launch waiting
// behind them in the backlog is then handled.
TEST_F(HandOffServer, IdleConnectionsAreCappedAndDroppedInTime) {
    start({.max_connections = 4, .receive_limit = std::chrono::milliseconds(400),
           .accept_pause = std::chrono::milliseconds(50)});
    const auto started = std::chrono::steady_clock::now();
    const std::size_t before = open_descriptors();
    std::vector<int> idle;
    for (int i = 0; i < 10; ++i) idle.push_back(connect_idle());
    const std::size_t with_clients = before + idle.size();
    std::size_t most_served = 0;
    sample_ = [&] { most_served = std::max(most_served, open_descriptors() - with_clients); };

    run_loop(std::chrono::milliseconds(150));
    EXPECT_EQ(most_served, 4u);
    for (int fd : idle) EXPECT_FALSE(closed_by_server(fd));

    // The later launch's own descriptors would count from here on.
    sample_ = nullptr;
    std::thread later = launch({"quillmarch", "quillmarch://behind-the-idle-ones"});
    run_loop(std::chrono::milliseconds(5000), [&] { return !received_.empty(); });
    const auto took = std::chrono::steady_clock::now() - started;
    later.join();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0], (std::vector<std::string>{"quillmarch", "quillmarch://behind-the-idle-ones"}));
    // Ten idle connections before it, four at a time, 400 ms each: the launch had its turn in the
    // third round.
    EXPECT_GE(took, std::chrono::milliseconds(750));
    // The last two idle ones came in with it and go at their own time.
    const auto all_closed = [&] { return std::all_of(idle.begin(), idle.end(), closed_by_server); };
    run_loop(std::chrono::milliseconds(2000), all_closed);
    EXPECT_TRUE(all_closed()) << "every idle connection was dropped at its time";
}

// With no descriptor left, accept fails while the connection stays waiting: the shell looks again
// after a pause instead of spinning on the readable socket, and takes the connection once it can.
TEST_F(HandOffServer, NoDescriptorLeftPausesInsteadOfSpinning) {
    start({.max_connections = 32, .receive_limit = std::chrono::milliseconds(10000),
           .accept_pause = std::chrono::milliseconds(100)});
    for (int i = 0; i < 6; ++i) connect_idle();

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;   // one more descriptor, then EMFILE
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const double cpu_before = cpu_seconds();
    run_loop(std::chrono::milliseconds(1000));
    const double busy = cpu_seconds() - cpu_before;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LT(busy, 0.1) << "CPU seconds in one second without descriptors";

    std::thread later = launch({"quillmarch", "quillmarch://after-the-shortage"});
    run_loop(std::chrono::milliseconds(3000), [&] { return !received_.empty(); });
    later.join();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].back(), "quillmarch://after-the-shortage");
}
