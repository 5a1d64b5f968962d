#include "atomic_file.h"

#include "posix_call.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavrin {
namespace {

using posix::retryOnEintr;

[[noreturn]] void throwErrno(const char* step, int error = errno)
{
    throw std::system_error(error, std::generic_category(), step);
}

using posix::FileDescriptor;

// Removes the temporary file unless it was renamed into place, so that no
// failure leaves a stray copy beside the real file.
class TemporaryName {
public:
    explicit TemporaryName(std::string name) : m_name(std::move(name)) {}
    ~TemporaryName()
    {
        if (!m_kept) ::unlink(m_name.c_str());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    const std::string& name() const { return m_name; }
    void keep() { m_kept = true; }

private:
    std::string m_name;
    bool m_kept = false;
};

void writeAll(int fd, std::string_view bytes)
{
    if (!posix::writeAll(fd, bytes)) throwErrno("write");
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The rename is durable only once the folder's entry is on disk.
void syncFolder(const std::string& folder)
{
    const int fd =
        retryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) throwErrno("open folder");
    FileDescriptor dir(fd);
    // Some file systems cannot flush a folder at all and say so with EINVAL;
    // there is nothing more to be done there, and the file itself is flushed.
    if (::fsync(dir.get()) != 0 && errno != EINVAL) throwErrno("fsync folder");
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path)
{
    // O_NONBLOCK so that a FIFO at the path cannot hang the caller.
    const int fd = retryOnEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throwErrno("open");
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throwErrno("fstat");
    if (S_ISDIR(info.st_mode)) throwErrno("read", EISDIR);
    if (!S_ISREG(info.st_mode)) throwErrno("read", EINVAL);

    // Sized from the file up front, one byte over so that the end shows in
    // the first pass; the loop still copes with a file that grows meanwhile.
    constexpr std::size_t kChunk = 64 * 1024;
    std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(used + kChunk);
        const ssize_t got = retryOnEintr(
            [&] { return ::read(file.get(), content.data() + used, content.size() - used); });
        if (got < 0) throwErrno("read");
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return content;
}

void replaceFileAtomically(const std::string& path, std::string_view bytes)
{
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;

    // In the same folder as the target: rename is atomic only within one
    // file system.
    std::string pattern = path + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throwErrno("mkostemp");
    TemporaryName temporary(pattern);
    FileDescriptor file(fd);

    writeAll(file.get(), bytes);
    if (::fchmod(file.get(), mode) != 0) throwErrno("fchmod");
    if (::fsync(file.get()) != 0) throwErrno("fsync");
    if (!file.close()) throwErrno("close");

    if (::rename(temporary.name().c_str(), path.c_str()) != 0) throwErrno("rename");
    temporary.keep();
    syncFolder(folderOf(path));
}

ExclusiveFileLock::ExclusiveFileLock(const std::string& lockPath)
{
    // Read-only is enough for flock, and lets an existing lock file serve in
    // a folder where nothing new can be created.
    m_fd = retryOnEintr([&] {
        return ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    });
    if (m_fd < 0) throwErrno("open lock");
    if (retryOnEintr([&] { return ::flock(m_fd, LOCK_EX); }) != 0) {
        const int error = errno;
        ::close(m_fd);
        throwErrno("flock", error);
    }
}

ExclusiveFileLock::~ExclusiveFileLock() { ::close(m_fd); }

}  // namespace tavrin
