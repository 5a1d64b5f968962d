#include "platform/file_links.h"

#include "platform/posix_call.h"
#include "platform/posix_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tavrin {

std::string followTrustedLinks(const std::string& path)
{
    std::string current = path;
    for (int links = 0; links <= posix::kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            posix::throwErrno("lstat");
        }
        if (!S_ISLNK(info.st_mode)) return current;
        if (!posix::isTrustedLinkOwner(info.st_uid))
            posix::refuse(current + " is a link of user " + std::to_string(info.st_uid) + ", which is not followed",
                          EACCES);
        std::error_code error;
        const std::string text = std::filesystem::read_symlink(current, error).string();
        if (error) throw std::system_error(error, "readlink");
        current = text.starts_with('/') ? text : posix::folderOf(current) + "/" + text;
    }
    posix::throwErrno("follow links", ELOOP);
}

}  // namespace tavrin
