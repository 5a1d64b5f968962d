#include "link/virtual_port.h"

#include "platform/file_read.h"
#include "platform/posix_call.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {
namespace {

using posix::retryOnEintr;

const std::string kLockName = std::string(kVirtualPortName) + ".lock";
const std::string kNewLinkName = std::string(kVirtualPortName) + ".new";

// A folder that another user owns, or may write, could hold a link of theirs
// that leads the window's frames anywhere; one that others may list or enter
// is not what this user made it (mode 0700), whoever changed it since.
bool isPrivateFolder(const struct stat& folder)
{
    return S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid() && (folder.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::string notPrivate(const std::filesystem::path& path, const struct stat& folder)
{
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(folder.st_mode & 07777));
    return path.string() + " is not this user's own folder of mode 0700 (user " + std::to_string(folder.st_uid) +
           ", mode " + mode + ")";
}

// An open file description's lock (not a process's): it is the descriptor's
// alone, and F_OFD_GETLK can ask after it without taking it.
struct flock wholeFileLock(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

std::string why(const std::filesystem::path& path, int error) { return path.string() + ": " + std::strerror(error); }

}  // namespace

std::filesystem::path virtualPortLink(const std::filesystem::path& runtimeFolder)
{
    return runtimeFolder / kVirtualPortName;
}

std::string liveVirtualPort(const std::filesystem::path& runtimeFolder)
{
    if (runtimeFolder.empty()) return {};
    struct stat folder {};
    if (::lstat(runtimeFolder.c_str(), &folder) != 0 || !isPrivateFolder(folder)) return {};
    const posix::FileDescriptor lockFile(
        retryOnEintr([&] { return ::open((runtimeFolder / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!lockFile.isOpen()) return {};
    struct flock probe = wholeFileLock(F_WRLCK);
    if (::fcntl(lockFile.get(), F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return {};
    const std::filesystem::path link = virtualPortLink(runtimeFolder);
    struct stat device {};
    if (::stat(link.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
    return link.string();
}

long virtualPortKeeper(const std::filesystem::path& runtimeFolder)
{
    if (liveVirtualPort(runtimeFolder).empty()) return 0;
    const std::string text = readStartOf((runtimeFolder / kLockName).string(), 32);
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\n' && pid > 0 ? pid : 0;
}

VirtualPortLink::VirtualPortLink(const std::filesystem::path& runtimeFolder, const std::string& devicePath)
    : m_path(virtualPortLink(runtimeFolder)), m_devicePath(devicePath)
{
    if (::mkdir(runtimeFolder.c_str(), 0700) != 0 && errno != EEXIST)
        throw VirtualPortError("cannot make " + why(runtimeFolder, errno));
    m_folder =
        retryOnEintr([&] { return ::open(runtimeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (m_folder < 0) throw VirtualPortError("cannot open " + why(runtimeFolder, errno));
    struct stat folder {};
    if (::fstat(m_folder, &folder) != 0) {
        const int error = errno;
        ::close(m_folder);
        throw VirtualPortError("cannot look at " + why(runtimeFolder, error));
    }
    if (!isPrivateFolder(folder)) {
        ::close(m_folder);
        throw VirtualPortError(notPrivate(runtimeFolder, folder));
    }
    m_lock = retryOnEintr(
        [&] { return ::openat(m_folder, kLockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); });
    struct flock lock = wholeFileLock(F_WRLCK);
    if (m_lock < 0 || ::fcntl(m_lock, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        if (m_lock >= 0) ::close(m_lock);
        ::close(m_folder);
        if (error == EAGAIN || error == EACCES)
            throw VirtualPortError("another virtual controller keeps " + m_path.string());
        throw VirtualPortError("cannot lock " + why(runtimeFolder / kLockName, error));
    }
    // Who keeps the link, for a list of the ports that tells this process's
    // hold on its own terminal from a use of the port; a courtesy, so a
    // failure here fails nothing.
    const std::string keeper = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_lock, 0) == 0) posix::writeAll(m_lock, keeper);
    // Made beside it and renamed over it, the link is never missing while a
    // stale one is replaced.
    ::unlinkat(m_folder, kNewLinkName.c_str(), 0);
    if (::symlinkat(devicePath.c_str(), m_folder, kNewLinkName.c_str()) != 0 ||
        ::renameat(m_folder, kNewLinkName.c_str(), m_folder, kVirtualPortName) != 0) {
        const int error = errno;
        ::unlinkat(m_folder, kNewLinkName.c_str(), 0);
        ::close(m_lock);
        ::close(m_folder);
        throw VirtualPortError("cannot make " + why(m_path, error));
    }
}

VirtualPortLink::~VirtualPortLink()
{
    char target[4096];
    const ssize_t length = ::readlinkat(m_folder, kVirtualPortName, target, sizeof target);
    if (length >= 0 && std::string(target, static_cast<std::size_t>(length)) == m_devicePath)
        ::unlinkat(m_folder, kVirtualPortName, 0);
    ::close(m_lock);
    ::close(m_folder);
}

}  // namespace tavrin
