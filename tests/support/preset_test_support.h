#pragma once
// Whole-file helpers for the preset tests and benchmark.

#include "child_process.h"
#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::testing_support {

inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new file each time: ext4 flushes a file that is truncated and written
// again when it is closed, which would make a loop of rewrites crawl.
inline void putFile(const std::string& path, std::string_view bytes)
{
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Everything below a folder: each entry's path relative to it, mapped to the
// file's bytes, "<dir>" for a folder or "<other>" for anything else. Two equal
// snapshots mean nothing was added, removed or changed.
inline std::map<std::string, std::string> folderSnapshot(const std::string& folder)
{
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Lexically, as a link in the folder may lead nowhere or round in a loop.
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            snapshot[name] = "<other>";
        else if (entry.is_directory())
            snapshot[name] = "<dir>";
        else if (entry.is_regular_file())
            snapshot[name] = fileBytes(entry.path().string());
        else
            snapshot[name] = "<other>";
    }
    return snapshot;
}

// The unprivileged user and group "nobody", whose permissions the file
// checks apply to in full, unlike root's.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Drops the calling process, meant to be a forked child, to nobody for good;
// false when it cannot (the tests are then not run as root).
inline bool becomeNobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(kNoGroup) == 0 && ::setuid(kNobody) == 0; }

// Gives path to owner and group and sets its mode; throws when it cannot.
inline void setOwnerAndMode(const std::string& path, uid_t owner, gid_t group, mode_t mode)
{
    if (::lchown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot set owner and mode of " + path);
}

// Inode and device of what path names, following links; {0, 0} when nothing.
inline std::pair<dev_t, ino_t> fileIdentity(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {0, 0};
    return {info.st_dev, info.st_ino};
}

}  // namespace tavrin::testing_support
