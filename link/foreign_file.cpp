#include "link/foreign_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {

using posix::retryOnEintr;

ForeignFile openForeignFile(const std::string& path)
{
    ForeignFile found;
    // Looking first keeps a device from being opened at all: opening one can
    // act on it (a tape rewinds, a modem's lines change).
    if (::lstat(path.c_str(), &found.info) != 0) {
        found.error = errno;
        return found;
    }
    if (!S_ISREG(found.info.st_mode)) return found;
    // O_NONBLOCK: should a FIFO have taken the file's place meanwhile, the
    // open does not wait for a writer. O_NOFOLLOW: nor does a link lead on.
    posix::FileDescriptor fd(retryOnEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!fd.isOpen()) {
        found.error = errno;
        if (found.error == ELOOP) {  // a link now: describe that
            found.error = 0;
            found.info.st_mode = S_IFLNK;
        }
        return found;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        found.error = errno;
        return found;
    }
    found.info = opened;
    if (S_ISREG(opened.st_mode)) found.fd = std::move(fd);
    return found;
}

std::string readStart(const posix::FileDescriptor& file, std::size_t maxBytes)
{
    std::string text(maxBytes, '\0');
    std::size_t got = 0;
    while (got < maxBytes) {
        const ssize_t n = retryOnEintr([&] { return ::read(file.get(), text.data() + got, maxBytes - got); });
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

std::string kindOfFile(mode_t mode)
{
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a file of unknown kind";
}

}  // namespace tavrin
