#include "port/linux/services/hand_off_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "platform/second_launch_frame.h"

namespace qm::platform::linux_desktop {

namespace {

using Clock = std::chrono::steady_clock;
namespace frame = second_launch;

std::string error_text(int err) { return std::strerror(err); }

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool is_private_folder(const struct stat& st, uid_t uid) {
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

// The folder, created with mode 0700 when missing. A folder of someone else's, or a link, is never
// used; one of the user's own that others may enter is made private first.
Status make_private(const std::string& folder, uid_t uid) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail("cannot create " + folder + ": " + error_text(errno));
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return fail("cannot read " + folder + ": " + error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return fail(folder + " is not a folder of this user");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        return fail("cannot make " + folder + " private: " + error_text(errno));
    }
    return {};
}

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return fail("the socket path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The running shell's socket, readable and writable by the user only.
Result<FileDescriptor> listen_at(const std::string& path) {
    auto address = socket_address(path);
    if (!address) return fail(address.error());
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail("cannot create a socket: " + error_text(errno));
    // Whatever is at the path belongs to a shell that is gone: the lock was free.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("cannot replace " + path + ": " + error_text(errno));
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
    const int bind_error = errno;
    ::umask(previous);
    if (bound != 0) return fail("cannot listen at " + path + ": " + error_text(bind_error));
    if (::listen(fd.get(), SOMAXCONN) != 0) return fail("cannot listen at " + path + ": " + error_text(errno));
    return fd;
}

FileDescriptor connect_to(const sockaddr_un& address) {
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
    return fd;
}

// Waits until fd is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Sends the whole message, then waits for the shell to close the connection (it has handled
// the message then), all within the deadline.
void deliver(int fd, std::string_view message, Clock::time_point deadline) {
    while (!message.empty()) {
        const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        if (n > 0) {
            message.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_for(fd, POLLOUT, deadline)) return;
        } else {
            return;
        }
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[256];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) return;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (n < 0 && errno == EAGAIN && !wait_for(fd, POLLIN, deadline)) return;
    }
}

std::string current_directory() {
    std::string buffer(256, '\0');
    while (true) {
        if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string startup_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

// In a later process: finds the running shell and hands this launch to it.
void hand_over(const sockaddr_un& address, const std::vector<std::string>& argv) {
    FileDescriptor fd;
    for (int attempt = 0; attempt < kFindAttempts && !fd; ++attempt) {
        fd = connect_to(address);
        if (!fd) std::this_thread::sleep_for(kFindInterval);
    }
    if (!fd) return;
    const auto deadline = Clock::now() + kHandOverLimit;
    const links::SecondLaunch launch{current_directory(), argv};
    deliver(fd.get(), frame::encode_message(links::kSecondLaunchDataId, links::encode_second_launch(launch),
                                            startup_token()),
            deadline);
}

// In the running shell: the lock, the listening socket, and the connections being read.
class SocketInstance final : public SingleInstance {
public:
    SocketInstance(FileDescriptor lock, FileDescriptor listener, std::string socket_path, const HandOffLimits& limits)
        : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)), limits_(limits) {}

    ~SocketInstance() override {
        receive_ = nullptr;   // nothing is watched again
        if (listen_watch_) g_source_remove(listen_watch_);
        if (accept_retry_) g_source_remove(accept_retry_);
        while (!connections_.empty()) drop(connections_.begin()->first);
        // The socket goes while the lock is still held, so it cannot be another shell's.
        ::unlink(socket_path_.c_str());
    }

    void listen(std::function<void(const IncomingLaunch&)> receive) override {
        receive_ = std::move(receive);
        watch_listener();
    }

private:
    struct Connection {
        SocketInstance* owner = nullptr;
        FileDescriptor fd;
        std::string bytes;
        GSource* readable = nullptr;
        GSource* timer = nullptr;
    };

    static gboolean on_listener(int, GIOCondition, gpointer data) {
        auto* self = static_cast<SocketInstance*>(data);
        if (self->accept_all()) return G_SOURCE_CONTINUE;
        self->listen_watch_ = 0;
        return G_SOURCE_REMOVE;
    }

    static gboolean on_accept_retry(gpointer data) {
        auto* self = static_cast<SocketInstance*>(data);
        self->accept_retry_ = 0;
        self->watch_listener();
        return G_SOURCE_REMOVE;
    }

    // Watches the listening socket while it is listening, fewer than the most connections are
    // open and no pause after a failed accept is running.
    void watch_listener() {
        if (receive_ && !listen_watch_ && !accept_retry_ && connections_.size() < limits_.max_connections) {
            listen_watch_ = g_unix_fd_add(listener_.get(), G_IO_IN, on_listener, this);
        }
    }

    static gboolean on_readable(int, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->owner->read(connection);
        return G_SOURCE_CONTINUE;   // read() destroys the source once the connection is finished
    }

    static gboolean on_timeout(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->owner->drop(connection);
        return G_SOURCE_REMOVE;
    }

    // Takes the waiting connections, up to the most connections. False when the socket must not be
    // watched for now: later connections wait in its backlog.
    bool accept_all() {
        while (connections_.size() < limits_.max_connections) {
            FileDescriptor fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                // No descriptor or memory left (EMFILE, ENFILE, ENOBUFS, ENOMEM): the connection stays
                // in the backlog and the socket stays readable, so watching it now would spin. Look
                // again after a pause.
                accept_retry_ = g_timeout_add(static_cast<guint>(limits_.accept_pause.count()), on_accept_retry, this);
                return false;
            }
            // Only the user's own processes may hand a launch over.
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
                continue;
            }
            auto connection = std::make_unique<Connection>();
            Connection* c = connection.get();
            c->owner = this;
            c->readable = g_unix_fd_source_new(fd.get(), G_IO_IN);
            g_source_set_callback(c->readable, G_SOURCE_FUNC(on_readable), c, nullptr);
            g_source_attach(c->readable, nullptr);
            c->timer = g_timeout_source_new(static_cast<guint>(limits_.receive_limit.count()));
            g_source_set_callback(c->timer, on_timeout, c, nullptr);
            g_source_attach(c->timer, nullptr);
            c->fd = std::move(fd);
            connections_.emplace(c, std::move(connection));
        }
        return false;   // the most connections: the next ones wait until one ends
    }

    // Reads what has arrived; at the end of the sender's stream, handles the message.
    void read(Connection* connection) {
        char buffer[16384];
        while (true) {
            const ssize_t n = ::recv(connection->fd.get(), buffer, sizeof buffer, 0);
            if (n > 0) {
                if (connection->bytes.size() + static_cast<std::size_t>(n) > frame::kMaxMessageBytes) break;
                connection->bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n == 0) {
                // Handled before the connection closes: the sender ends only after that.
                if (auto launch = frame::decode_message(connection->bytes); launch && receive_) receive_(*launch);
            }
            break;
        }
        drop(connection);
    }

    // Forgets a connection: its sources go and its socket closes, which makes room for the next.
    void drop(Connection* connection) {
        auto it = connections_.find(connection);
        if (it == connections_.end()) return;
        for (GSource* source : {connection->readable, connection->timer}) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        connections_.erase(it);
        watch_listener();
    }

    FileDescriptor lock_;
    FileDescriptor listener_;
    std::string socket_path_;
    HandOffLimits limits_;
    std::function<void(const IncomingLaunch&)> receive_;
    guint listen_watch_ = 0;
    guint accept_retry_ = 0;
    std::map<Connection*, std::unique_ptr<Connection>> connections_;
};

}  // namespace

HandOffFolders hand_off_folders() {
    HandOffFolders folders;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) folders.runtime = runtime;
    folders.temporary = frame::fallback_folder(static_cast<std::uint32_t>(::getuid()));
    // GLib's user cache folder: $XDG_CACHE_HOME, else ~/.cache.
    if (const char* cache = g_get_user_cache_dir(); cache && cache[0] == '/') folders.home = frame::home_fallback_folder(cache);
    return folders;
}

Result<std::string> private_folder(const HandOffFolders& folders, uid_t uid) {
    if (folders.runtime.starts_with('/')) {
        struct stat st {};
        if (::stat(folders.runtime.c_str(), &st) == 0 && is_private_folder(st, uid)) return folders.runtime;
    }
    std::string problems;
    const auto note = [&problems](const std::string& problem) { problems += (problems.empty() ? "" : "; ") + problem; };
    if (!folders.temporary.empty()) {
        const Status made = make_private(folders.temporary, uid);
        if (made) return folders.temporary;
        note(made.error());
    }
    if (folders.home.starts_with('/')) {
        // The cache folder itself is the user's; when missing it is made as the XDG folders are (0700).
        const std::string parent = folders.home.substr(0, folders.home.rfind('/'));
        if (!parent.empty() && g_mkdir_with_parents(parent.c_str(), 0700) != 0) {
            note("cannot create " + parent + ": " + error_text(errno));
        } else if (const Status made = make_private(folders.home, uid); made) {
            return folders.home;
        } else {
            note(made.error());
        }
    }
    return fail("no private folder for the second-launch hand-off: " + (problems.empty() ? "no candidate" : problems));
}

Result<Claim> claim_single_instance(const std::vector<std::string>& argv) {
    auto folder = private_folder(hand_off_folders(), ::getuid());
    if (!folder) return fail(folder.error());
    return claim_single_instance_in(*folder, argv, HandOffLimits{});
}

Result<Claim> claim_single_instance_in(const std::string& folder, const std::vector<std::string>& argv,
                                       const HandOffLimits& limits) {
    const std::string lock_path = folder + "/" + frame::lock_file_name();
    const std::string socket_path = folder + "/" + frame::socket_file_name();
    auto address = socket_address(socket_path);
    if (!address) return fail(address.error());

    FileDescriptor lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return fail("cannot open " + lock_path + ": " + error_text(errno));
    int locked;
    do {
        locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        auto listener = listen_at(socket_path);
        if (!listener) return fail(listener.error());
        return Claim{std::make_unique<SocketInstance>(std::move(lock), std::move(*listener), socket_path, limits)};
    }
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path + ": " + error_text(errno));
    lock.reset();
    hand_over(*address, argv);
    return Claim{};
}

}  // namespace qm::platform::linux_desktop
