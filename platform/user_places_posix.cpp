#include "platform/user_places.h"

#include "platform/file_links.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin {
namespace {

constexpr char kAppFolder[] = "tavrin";

std::deque<std::string> componentsOf(const std::filesystem::path& path)
{
    std::deque<std::string> parts;
    for (const std::filesystem::path& part : path.relative_path()) {
        if (!part.empty()) parts.push_back(part.string());
    }
    return parts;
}

std::filesystem::path passwordDatabaseHome()
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
    return "/";
}

// A relative value in an XDG variable is invalid and is ignored, by the XDG
// rules; so is one that names another user's folder.
std::filesystem::path baseDirectory(const char* variable, const std::filesystem::path& fallback)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/' && belongsToEffectiveUser(value))
        return value;
    return userHome() / fallback;
}

bool exists(const std::filesystem::path& path, int& error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    error = errno;
    return false;
}

}  // namespace

bool belongsToEffectiveUser(const std::filesystem::path& path)
{
    if (!path.is_absolute()) return false;
    try {
        // Something other than a folder on the way is judged by its owner as
        // well: a file of the user's own where a folder should be makes the
        // user's writes fail there, visibly, rather than go elsewhere.
        const TrustedPath walked = followTrustedPath(path.string());
        if (!walked.whole && walked.error != ENOENT && walked.error != ENOTDIR) return false;
        struct stat owned {};
        return ::lstat(walked.reached.c_str(), &owned) == 0 && owned.st_uid == ::geteuid();
    } catch (const std::system_error&) {
        return false;
    }
}

std::filesystem::path userHome()
{
    // A service or a cron job may run without HOME, and sudo may keep the
    // caller's; the password database knows the effective user's own home.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/' && belongsToEffectiveUser(home)) return home;
    return passwordDatabaseHome();
}

std::filesystem::path userConfigHome() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path userStateHome() { return baseDirectory("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path programDirectory() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::filesystem::path userConfigFolder() { return userConfigHome() / kAppFolder; }

std::filesystem::path userStateFolder() { return userStateHome() / kAppFolder; }

std::filesystem::path portableOrConfigFolder(const std::filesystem::path& programDir,
                                             const std::filesystem::path& installedDirectory)
{
    // Another user who may write the folder could put a link there that sends
    // this user's saves into one of their own files.
    std::error_code error;
    struct stat folder {};
    const bool portable = !std::filesystem::equivalent(programDir, installedDirectory, error) &&
                          ::stat(programDir.c_str(), &folder) == 0 && folder.st_uid == ::geteuid() &&
                          (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                          ::faccessat(AT_FDCWD, programDir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    if (portable) return programDir;
    return userConfigFolder();
}

std::error_code makeOwnFolder(const std::filesystem::path& relativeOrAbsolute)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::absolute(relativeOrAbsolute, error);
    if (error) return error;
    std::filesystem::path made = folder.root_path();
    for (const std::string& name : componentsOf(folder)) {
        const std::filesystem::path parent = made;
        made /= name;
        int missing = 0;
        if (exists(made, missing)) continue;
        if (missing != ENOENT) return {missing, std::generic_category()};
        if (!belongsToEffectiveUser(parent)) return {EPERM, std::generic_category()};
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return {errno, std::generic_category()};
    if (!S_ISDIR(info.st_mode)) return {ENOTDIR, std::generic_category()};
    if (!belongsToEffectiveUser(folder)) return {EPERM, std::generic_category()};
    return {};
}

void makeFolderFor(const std::filesystem::path& file) { makeOwnFolder(file.parent_path()); }

std::filesystem::path userRuntimeFolder()
{
    // Root under sudo keeps the caller's XDG_RUNTIME_DIR: a folder made there
    // would be root's, of no use to the user, who could not remove it either.
    // One that others may write lets them put a folder of theirs in its place.
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/' && belongsToEffectiveUser(value)) {
        struct stat folder {};
        if (::stat(value, &folder) == 0 && S_ISDIR(folder.st_mode) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return std::filesystem::path(value) / kAppFolder;
    }
    // What the XDG rules ask for in its absence: a folder of the same kind,
    // the user's alone and gone at the next boot, as tmux keeps its sockets.
    return std::filesystem::path("/tmp") / (std::string(kAppFolder) + "-" + std::to_string(::geteuid()));
}

}  // namespace tavrin
