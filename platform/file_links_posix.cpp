/*
 * Follows symbolic links under the owner rule of file_links.h. followTrustedLinks follows only the
 * chain at the final name, with one lstat per link. followTrustedPath walks the absolute path one
 * name at a time and puts each link's target names in front of those still to walk, so links in
 * folders are judged too. Both refuse a link whose owner isTrustedLinkOwner rejects, and both stop
 * past kMaxLinks.
 */
#include "platform/file_links.h"

#include "platform/posix_call.h"
#include "platform/posix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>

namespace tavrin {
namespace {

// The root is dropped, and the empty last part that a trailing slash gives is skipped; "." and
// ".." stay for the walk to handle.
std::deque<std::string> componentsOf(const std::filesystem::path& path)
{
    std::deque<std::string> parts;
    for (const std::filesystem::path& part : path.relative_path()) {
        if (!part.empty()) parts.push_back(part.string());
    }
    return parts;
}

[[noreturn]] void refuseLink(const std::string& link, uid_t owner)
{
    posix::refuse(link + " is a link of user " + std::to_string(owner) + ", which is not followed", EACCES);
}

}  // namespace

std::string followTrustedLinks(const std::string& path)
{
    std::string current = path;
    // This allows kMaxLinks + 1 lstats, so a chain of exactly kMaxLinks links still reaches its
    // end, and one more throws ELOOP.
    for (int links = 0; links <= posix::kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            posix::throwErrno("lstat");
        }
        if (!S_ISLNK(info.st_mode)) return current;
        if (!posix::isTrustedLinkOwner(info.st_uid)) refuseLink(current, info.st_uid);
        std::error_code error;
        const std::string text = std::filesystem::read_symlink(current, error).string();
        if (error) throw std::system_error(error, "readlink");
        current = text.starts_with('/') ? text : posix::folderOf(current) + "/" + text;
    }
    posix::throwErrno("follow links", ELOOP);
}

TrustedPath followTrustedPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return {{}, false, error.value()};
    // Walked one name at a time, so that each link is judged by who made it
    // before it is followed.
    std::filesystem::path reached = "/";
    std::deque<std::string> rest = componentsOf(absolute);
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // Goes up from the path resolved so far, so ".." in a link's target leaves the link's
            // folder, not its name; at "/" it stays at "/".
            reached = reached.parent_path();
            continue;
        }
        const std::filesystem::path next = reached / name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) return {reached.string(), false, errno};
        if (S_ISLNK(info.st_mode)) {
            if (!posix::isTrustedLinkOwner(info.st_uid)) refuseLink(next.string(), info.st_uid);
            if (++links > posix::kMaxLinks) posix::throwErrno("follow links", ELOOP);
            const std::filesystem::path target = std::filesystem::read_symlink(next, error);
            if (error) return {reached.string(), false, error.value()};
            // A relative target goes on from the link's folder, because reached does not yet hold
            // the link's name.
            if (target.is_absolute()) reached = "/";
            std::deque<std::string> parts = componentsOf(target);
            rest.insert(rest.begin(), parts.begin(), parts.end());
            continue;
        }
        reached = next;
        // A non-folder with names still to walk ends the walk with ENOTDIR; a file as the last
        // name counts as a whole walk.
        if (!S_ISDIR(info.st_mode) && !rest.empty()) return {reached.string(), false, ENOTDIR};
    }
    return {reached.string(), true, 0};
}

}  // namespace tavrin
