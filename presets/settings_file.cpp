#include "presets/settings_file.h"

#include "platform/posix_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {
namespace {

// Who made a link decides whether it is followed, as the kernel's
// protected_symlinks rule decides in a shared folder.
bool isLinkOfAnother(const struct stat& info, bool rootAllowed)
{
    return S_ISLNK(info.st_mode) && info.st_uid != ::geteuid() && !(rootAllowed && info.st_uid == 0);
}

}  // namespace

// The file's bytes, or nullopt when it is missing, no regular file, too
// large or unreadable. Read without a lock: the file is only ever replaced
// whole (its folder is the user's own), so no reader can see it half
// written, and another user who may open it cannot hold the start up.
std::optional<std::string> settingsBytes(const std::filesystem::path& settingsFile)
{
    struct stat info {};
    if (::lstat(settingsFile.c_str(), &info) != 0 || isLinkOfAnother(info, true)) return std::nullopt;
    const posix::FileDescriptor file(posix::retryOnEintr(
        [&] { return ::open(settingsFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxSettingsBytes)
        return std::nullopt;
    std::string bytes(kMaxSettingsBytes + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        const ssize_t got =
            posix::retryOnEintr([&] { return ::read(file.get(), bytes.data() + used, bytes.size() - used); });
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        if (used == bytes.size()) return std::nullopt;  // grew past the bound meanwhile
    }
    bytes.resize(used);
    return bytes;
}

void refuseLinkOfAnother(const std::filesystem::path& settingsFile)
{
    // A missing file is made by the change that follows, as any new file
    // is: 0666 less the umask.
    struct stat info {};
    if (::lstat(settingsFile.c_str(), &info) == 0) {
        if (isLinkOfAnother(info, false)) posix::throwErrno("symbolic link of another user", EPERM);
    } else if (errno != ENOENT) {
        posix::throwErrno("lstat");
    }
}

}  // namespace tavrin
