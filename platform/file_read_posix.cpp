/*
 * Reads regular files on POSIX without opening anything else that is at the name. openRegular
 * opens the name with O_PATH and checks that it is a regular file, then reopens that same inode
 * through /proc/self/fd with the access asked for. openLocked adds an flock and opens again until
 * the path still names the locked inode. readAll reads from the descriptor up to a limit. readFile
 * puts these together from its options, and the smaller helpers are shared with the other file
 * services.
 */
#include "platform/file_read.h"

#include "platform/file_lock_posix.h"
#include "platform/posix_call.h"
#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tavrin {
namespace posix {

// The errno value goes in the generic category, so callers can test it as for any
// std::system_error.
void refuse(const std::string& what, int error) { throw RefusedFile(error, std::generic_category(), what); }

struct stat statOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno("fstat");
    return info;
}

// "a" gives ".", "/a" gives "/", "x/y/z" gives "x/y", "x/" gives "x".
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// "x/y" gives "y"; "x/" gives "".
std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isTrustedLinkOwner(uid_t user) { return user == ::geteuid() || user == 0; }

void refuseAnythingButAFile(const std::string& path, const struct stat& info)
{
    if (S_ISREG(info.st_mode)) return;
    if (S_ISDIR(info.st_mode)) refuse(path + " is a folder, not a file", EISDIR);
    // Reachable because O_PATH with O_NOFOLLOW opens a link itself instead of failing.
    if (S_ISLNK(info.st_mode)) refuse(path + " became a link", ELOOP);
    refuse(path + " is not a regular file (a FIFO, a device or a socket)", EINVAL);
}

void refuseHugeFile(const std::string& path, std::size_t size, std::size_t maxBytes)
{
    if (size <= maxBytes) return;
    // Limits of 1 MiB and up show in whole MiB, rounded down: 64u << 20 shows as "64 MiB", 1500000
    // as "1 MiB".
    refuse(
        path + " holds " + std::to_string(size) + " bytes, far more than any such file (" +
            (maxBytes >= (1u << 20) ? std::to_string(maxBytes >> 20) + " MiB" : std::to_string(maxBytes) + " bytes") +
            " at most)",
        EFBIG);
}

FileDescriptor openRegular(const std::string& path, int access)
{
    // O_PATH gives a descriptor without opening the file for I/O, so a FIFO or device here is
    // never really opened.
    const FileDescriptor handle(retryOnEintr([&] { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    if (!handle.isOpen()) {
        if (errno == ENOENT) return {};
        throwErrno("open");
    }
    refuseAnythingButAFile(path, statOf(handle.get()));
    // Through /proc the same inode is opened again with the access asked for,
    // and its permissions checked as for any open.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    // Opening the /proc entry reaches the inode already checked, not whatever the name holds by
    // now.
    FileDescriptor file(retryOnEintr([&] { return ::open(self.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
    if (!file.isOpen()) throwErrno("open");
    return file;
}

bool namesFile(const std::string& path, const struct stat& info)
{
    struct stat named {};
    // Same device and inode, the path not followed; any lstat failure counts as not naming it.
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino;
}

FileDescriptor openLocked(const std::string& path, int access, int lockKind, LockFailure lockFailure, LockWait* wait)
{
    LockWait ownWait(lockFailure == LockFailure::fails ? Patience::withOwnWriters : Patience::brief);
    LockWait& turn = wait ? *wait : ownWait;
    for (;;) {
        // Each pass opens afresh, so a file put at the path while the last pass waited is the one
        // locked next.
        FileDescriptor file = openRegular(path, access);
        if (!file.isOpen()) return file;
        const struct stat opened = statOf(file.get());
        if (!turn.lock(file.get(), lockKind)) {
            // The file is given open but unlocked, so the read goes on without the lock.
            if (lockFailure == LockFailure::isIgnored) return file;
            throwErrno("flock");
        }
        // Otherwise another file now stands at the path: this one closes at the end of the pass
        // and the loop opens what is there.
        if (namesFile(path, opened)) return file;
    }
}

std::string readAll(int fd, const std::string& path, std::size_t maxBytes, bool cut)
{
    // Sized from the file up front, one byte over so that the end shows in
    // the first pass; the loop still copes with a file that grows meanwhile,
    // and with those of /proc and /sys, whose size tells nothing.
    constexpr std::size_t kChunk = 64 * 1024;
    const auto size = static_cast<std::size_t>(statOf(fd).st_size);
    if (!cut) refuseHugeFile(path, size, maxBytes);
    // One byte over: a 100-byte file gets 101 bytes, and the read returning 0 at 100 ends the loop
    // with no resize. With cut and maxBytes 10, the buffer is 10 and the loop stops once 10 are
    // read.
    std::string content(cut ? std::min(size + 1, maxBytes) : size + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            if (cut && used >= maxBytes) break;
            // A file that grew past maxBytes while it was read is refused here too.
            if (!cut) refuseHugeFile(path, used, maxBytes);
            content.resize(cut ? std::min(used + kChunk, maxBytes) : used + kChunk);
        }
        const ssize_t got = retryOnEintr([&] { return ::read(fd, content.data() + used, content.size() - used); });
        if (got < 0) throwErrno("read");
        // End of file.
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return content;
}

}  // namespace posix

std::optional<FileContent> readFile(const std::string& path, const ReadOptions& options)
{
    using namespace posix;
    // Any rule but followTrusted passes the path as it is, and a link at the name is then refused
    // by openRegular.
    const std::string target = options.links == Links::followTrusted ? followTrustedLinks(path) : path;
    // Where the file system has no locks, or someone holds the lock too long,
    // a reader reads all the same: it can then see a change in place half
    // done, but never fails or hangs for want of a lock.
    const FileDescriptor file = options.waitForWriter ? openLocked(target, O_RDONLY, LOCK_SH, LockFailure::isIgnored)
                                                      : openRegular(target, O_RDONLY);
    if (!file.isOpen()) return std::nullopt;
    // Taken from the open descriptor, so size and identity are those of the file being read,
    // whatever the path names by now.
    const struct stat info = statOf(file.get());
    FileContent content;
    content.size = static_cast<std::uint64_t>(info.st_size);
    content.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    content.bytes = readAll(file.get(), target, options.maxBytes, options.cutAtMax);
    return content;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    ReadOptions options;
    options.waitForWriter = true;
    std::optional<FileContent> content = readFile(path, options);
    if (!content) return std::nullopt;
    return std::move(content->bytes);
}

FileKind fileKindAt(const std::string& path, bool followLink)
{
    struct stat info {};
    // stat follows a link and lstat does not; any failure, a missing file or another, gives none.
    if ((followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return FileKind::none;
    if (S_ISREG(info.st_mode)) return FileKind::regular;
    if (S_ISDIR(info.st_mode)) return FileKind::folder;
    if (S_ISLNK(info.st_mode)) return FileKind::link;
    if (S_ISFIFO(info.st_mode)) return FileKind::fifo;
    if (S_ISCHR(info.st_mode)) return FileKind::characterDevice;
    if (S_ISBLK(info.st_mode)) return FileKind::blockDevice;
    if (S_ISSOCK(info.st_mode)) return FileKind::socket;
    return FileKind::other;
}

}  // namespace tavrin
