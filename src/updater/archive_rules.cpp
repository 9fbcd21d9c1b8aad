/*
 * Checks each archive entry before unpacking: entry_path turns its raw name into a plain relative
 * path or refuses it, and check_entry_kind accepts only files and folders.
 */
#include "updater/archive_rules.h"

namespace qm::updater {

Result<std::string> entry_path(std::string_view raw) {
    if (raw.empty()) return fail("an archive entry has no name");
    if (raw.front() == '/') return fail("an archive entry has an absolute path: " + std::string(raw));
    if (raw.find('\\') != std::string_view::npos || raw.find('\0') != std::string_view::npos) {
        return fail("an archive entry has a path with a backslash or NUL: " + std::string(raw));
    }
    std::string out;
    size_t start = 0;
    // Uses <= so that the part after the last '/' is visited. For "a/./b/", the parts are "a",
    // ".", "b" and a final empty part, and the result is "a/b".
    while (start <= raw.size()) {
        size_t end = raw.find('/', start);
        if (end == std::string_view::npos) end = raw.size();
        const std::string_view part = raw.substr(start, end - start);
        start = end + 1;
        // Empty parts from doubled or trailing slashes and "." parts are dropped. A name made only
        // of these, such as "./", gives "".
        if (part.empty() || part == ".") continue;
        if (part == "..") return fail("an archive entry's path leaves its folder: " + std::string(raw));
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    return out;
}

Status check_entry_kind(EntryKind kind, std::string_view path) {
    const char* what = nullptr;
    switch (kind) {
        case EntryKind::Directory:
        // Files and folders pass. Every other kind fails with a message naming both the entry's
        // path and its kind.
        case EntryKind::File: return {};
        case EntryKind::Symlink: what = "a symbolic link"; break;
        case EntryKind::Hardlink: what = "a hard link"; break;
        case EntryKind::Device: what = "a device file"; break;
        case EntryKind::Fifo: what = "a FIFO"; break;
        case EntryKind::Socket: what = "a socket"; break;
        case EntryKind::Unknown: what = "of an unknown kind"; break;
    }
    return fail("the archive entry " + std::string(path) + " is " + what);
}

}  // namespace qm::updater
