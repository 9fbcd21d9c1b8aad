// Test material for the update component: keys and signatures made with the minisign tool during the
// test, small tar archives made with libarchive, and stand-ins for the HTTP client and the installer.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "updater/http.h"
#include "updater/installer.h"

namespace qm::testing {

// Runs a command through the shell; its exit status.
inline int run_command(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::string shell_quoted(const std::filesystem::path& p) {
    std::string out = "'";
    for (char c : p.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// A minisign key pair made by the minisign tool in a folder of its own.
class MinisignKey {
public:
    explicit MinisignKey(const std::string& name) {
        pub_ = folder_.path() / (name + ".pub");
        sec_ = folder_.path() / (name + ".key");
        const int rc = run_command("minisign -G -W -p " + shell_quoted(pub_) + " -s " + shell_quoted(sec_));
        if (rc != 0) ADD_FAILURE() << "minisign -G failed (is the minisign package installed?)";
    }

    // The public key file's text: "untrusted comment: …\nRW…\n".
    std::string public_key_text() const { return read_file(pub_).value_or(""); }
    // Only the base64 line.
    std::string public_key_line() const {
        const std::string text = public_key_text();
        const size_t nl = text.find('\n');
        std::string line = text.substr(nl + 1);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

    // The signature text of a file; legacy: the "Ed" form (Ed25519 over the file itself). The trusted
    // comment labels the file as the release 2.0.8 for linux-x86_64-tar unless another is given.
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted_comment = kLinuxLabel) const {
        const std::filesystem::path sig = folder_.path() / "out.minisig";
        const int rc = run_command(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " + shell_quoted(sec_) +
                                   " -x " + shell_quoted(sig) + " -t " + shell_quoted(trusted_comment) + " -m " + shell_quoted(file));
        if (rc != 0) ADD_FAILURE() << "minisign -S failed";
        auto text = read_file(sig);
        std::filesystem::remove(sig);
        return text.value_or("");
    }
    std::string sign_bytes(const std::string& bytes, bool legacy = false,
                           const std::string& trusted_comment = kLinuxLabel) const {
        const std::filesystem::path file = folder_.path() / "data.bin";
        write_file(file, bytes);
        return sign(file, legacy, trusted_comment);
    }

    static inline const std::string kLinuxLabel = "product:Quillmarch version:2.0.8 platform:linux-x86_64-tar";

private:
    TempFolder folder_;
    std::filesystem::path pub_;
    std::filesystem::path sec_;
};

// One entry of a crafted tar archive.
struct TarEntry {
    enum Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo } kind = File;
    std::string path;
    std::string data;            // a file's bytes
    int perm = 0644;
    std::string link;            // a link's target
};

// Writes a tar archive (ustar, optionally gzip-compressed) of the entries; the archive's bytes.
inline std::string make_tar(const std::vector<TarEntry>& entries, bool gzip = false) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (gzip) archive_write_add_filter_gzip(a);
    std::vector<char> buffer(1 << 22);
    size_t used = 0;
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.perm);
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
            case TarEntry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case TarEntry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
            case TarEntry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.link.c_str());
                break;
            case TarEntry::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.link.c_str());
                break;
            case TarEntry::CharDevice:
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdevmajor(entry, 1);
                archive_entry_set_rdevminor(entry, 3);
                break;
            case TarEntry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        archive_write_header(a, entry);
        if (e.kind == TarEntry::File && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buffer.data(), used);
}

// The tree of a release: the program and its web-process extension.
inline std::vector<TarEntry> release_tree(const std::string& program_text = "#!/bin/sh\necho next\n") {
    return {
        {TarEntry::Dir, "./", "", 0755, ""},
        {TarEntry::File, "./quillmarch", program_text, 0755, ""},
        {TarEntry::Dir, "./webext", "", 0755, ""},
        {TarEntry::File, "./webext/libqm-webext.so", "extension", 0644, ""},
    };
}

// An HTTP client that answers from a table of URLs and records what was asked.
class FakeHttp : public updater::HttpClient {
public:
    struct Answer {
        long status = 200;
        std::string body;
        std::optional<std::string> error = std::nullopt;   // a network failure
    };

    Result<updater::HttpResponse> get(const std::string& url, std::uint64_t limit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        requests.push_back(url);
        auto it = answers.find(url);
        if (it == answers.end()) return fail("could not connect");
        if (it->second.error) return fail(*it->second.error);
        if (it->second.status < 200 || it->second.status > 299) return fail("status " + std::to_string(it->second.status));
        if (it->second.body.size() > limit) return fail("too large");
        return updater::HttpResponse{it->second.status, it->second.body};
    }
    Status download(const std::string& url, const std::filesystem::path& file, std::uint64_t limit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        downloads.push_back(url);
        auto it = answers.find(url);
        if (it == answers.end()) return fail("could not connect");
        if (it->second.error) return fail(*it->second.error);
        if (it->second.body.size() > limit) return fail("too large");
        if (!std::filesystem::exists(file)) return fail("the download file is missing");
        write_file(file, it->second.body);
        return {};
    }

    std::map<std::string, Answer> answers;
    std::vector<std::string> requests;
    std::vector<std::string> downloads;

private:
    std::mutex mutex_;
};

// A file read from disk through one stream, as the installers hold a download open.
class StreamDownload final : public updater::OpenDownload {
public:
    explicit StreamDownload(const std::filesystem::path& file) : in_(file, std::ios::binary) {
        std::error_code ec;
        size_ = std::filesystem::file_size(file, ec);
    }
    bool is_open() const { return in_.is_open(); }
    std::uint64_t size() const override { return size_; }
    Result<size_t> read(std::uint8_t* buffer, size_t capacity) override {
        in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
        if (in_.bad()) return fail("cannot read");
        return static_cast<size_t>(in_.gcount());
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// An installer that hands out download files in a folder, checks a download as the real installers
// do, and records what it installs.
class FakeInstaller : public updater::Installer {
public:
    explicit FakeInstaller(std::filesystem::path folder) : folder_(std::move(folder)) {}

    Result<std::filesystem::path> create_download_file() override {
        if (!installable) return fail("not installed in an updatable layout");
        const auto file = folder_ / (".download-" + std::to_string(++made_));
        write_file(file, "");
        return file;
    }
    Result<std::string> install(const std::filesystem::path& download, const std::string& version,
                                const updater::DownloadCheck& check) override {
        StreamDownload opened(download);
        if (!opened.is_open()) return fail("cannot open the download");
        if (Status ok = check(opened); !ok) return fail(ok.error());
        installed.push_back({version, read_file(download).value_or("")});
        if (install_failure) return fail(*install_failure);
        return std::string("/opt/quillmarch/current/quillmarch");
    }

    struct Installed {
        std::string version;
        std::string bytes;
    };
    bool installable = true;
    std::optional<std::string> install_failure;
    std::vector<Installed> installed;

private:
    std::filesystem::path folder_;
    int made_ = 0;
};

// The release key and another key, made once for each test suite that derives from this.
class WithReleaseKeys : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        key = new MinisignKey("release");
        other = new MinisignKey("other");
    }
    static void TearDownTestSuite() {
        delete key;
        delete other;
        key = other = nullptr;
    }
    static inline MinisignKey* key = nullptr;
    static inline MinisignKey* other = nullptr;
};

}  // namespace qm::testing
