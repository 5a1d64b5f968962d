#include "platform/safe_file.h"

#include "platform/file_lock_posix.h"
#include "platform/posix_call.h"
#include "platform/posix_file.h"
#include "platform/temporary_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

namespace tavrin {
namespace {

using namespace posix;

// What a new file may be at most; the umask takes away what the user wants
// no one else to have, as for any other file the user makes.
constexpr mode_t kNewFileMode = 0666;
// A temporary is the writer's alone until it takes over the old file's mode.
constexpr mode_t kTemporaryMode = 0600;

mode_t permissionsOf(const struct stat& info) { return info.st_mode & 07777; }

// /proc tells the umask without changing it; umask() itself can only be read
// by setting it, which another thread could see meanwhile.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t newFileMode() { return kNewFileMode & ~currentUmask(); }

void writeWhole(int fd, std::string_view bytes)
{
    if (!posix::writeAll(fd, bytes)) throwErrno("write");
}

// A failed flush fails the change: the data may never reach the disk (a
// failing disk, a network folder, a pulled USB stick).
void flush(int fd, const char* step)
{
    if (::fsync(fd) != 0) throwErrno(step);
}

// The rename is durable only once the folder's entry is on disk.
void syncFolder(const std::string& folder)
{
    FileDescriptor dir(retryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!dir.isOpen()) throwErrno("open folder");
    // Some file systems cannot flush a folder at all and say so with EINVAL;
    // there is nothing more to be done there, and the file itself is flushed.
    if (::fsync(dir.get()) != 0 && errno != EINVAL) throwErrno("fsync folder");
}

// Root passes every permission check, but a file with no write bit at all is
// plainly meant to stay as it is, for root too.
void refuseUnwritable(const std::string& path, const struct stat& info)
{
    if ((info.st_mode & 0222) == 0) throwErrno("no write permission", EACCES);
    // AT_EACCESS: the rights the process acts with, not the ones it started
    // with.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) throwErrno("faccessat");
}

bool mayCreateIn(const std::string& folder)
{
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || errno != EACCES;
}

// Root may write anywhere, so what a user puts in their own folders (a link,
// a file of a name root will write) must not steer root's writes, and a file
// that root made there would lock its user out of it. A `sudo` run keeps the
// user's folders in view, so root keeps to folders of its own.
void refuseForeignFolderForRoot(const std::string& folder)
{
    if (::geteuid() != 0) return;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT) return;  // the save fails there all the same
        throwErrno("stat folder");
    }
    if (info.st_uid != 0) refuse(folder + " belongs to user " + std::to_string(info.st_uid) + ", not to root", EPERM);
}

// In a folder that others may write (/tmp, a shared folder), a file of
// another user's at the name was put there by them, perhaps first, to have
// root's content, or to change it after: root leaves it theirs and as it is.
void refuseForeignFileInSharedFolderForRoot(const std::string& target, const struct stat& file)
{
    if (::geteuid() != 0 || file.st_uid == 0) return;
    struct stat folder {};
    if (::stat(folderOf(target).c_str(), &folder) != 0) throwErrno("stat folder");
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
    refuse(target + " belongs to user " + std::to_string(file.st_uid) + " in a folder that others may write", EPERM);
}

// A temporary of the file at path (temporary_names.h), beside it.
std::string temporaryName(const std::string& path)
{
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kTemporarySuffixLength> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) throwErrno("getrandom");
    std::string suffix;
    for (unsigned char r : random) suffix += kLetters[r % kLetters.size()];
    return folderOf(path) + "/" + temporaryFileName(nameOf(path), static_cast<std::uint32_t>(::getpid()), suffix);
}

// Whether a file has an owner and mode that a writer gives its temporaries:
// its own with the mode it creates them with, the new file's mode where no
// file was there, or those it took over from the file it was to replace.
bool hasTemporaryAttributes(const struct stat& info, const struct stat* current)
{
    const mode_t mode = permissionsOf(info);
    if (info.st_uid == ::geteuid() && (mode == kTemporaryMode || (!current && mode == newFileMode()))) return true;
    return current && info.st_uid == current->st_uid && mode == permissionsOf(*current);
}

// Called under the lock file. A writer killed while it held the lock leaves
// its temporary behind; its process id names no process any more. Only what
// is certainly such a leftover goes: the marked name, a regular file, and the
// owner and mode of a temporary. Removing them is a courtesy: a failure here
// must not fail the save.
void removeLeftoverTemporaries(const std::string& folder, const std::string& fileName, const struct stat* current)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::uint32_t writer = writerOfTemporary(entry->d_name, fileName);
        if (writer == 0 || writer > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()) ||
            ::kill(static_cast<pid_t>(writer), 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            !hasTemporaryAttributes(info, current))
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// The new copy of the file, removed on every failure unless it was renamed
// into place. While it has no name a kill leaves nothing behind at all.
class Temporary {
public:
    Temporary(const std::string& path, TemporaryFile kind) : m_path(path)
    {
        if (kind == TemporaryFile::unnamedWhereOffered) {
            m_file = FileDescriptor(retryOnEintr(
                [&] { return ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kTemporaryMode); }));
            if (m_file.isOpen()) return;
            // Old kernels say EISDIR; file systems without it EOPNOTSUPP.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throwErrno("open unnamed");
        }
        createNamed([&](const std::string& name) {
            m_file = FileDescriptor(retryOnEintr([&] {
                return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kTemporaryMode);
            }));
            return m_file.isOpen();
        });
    }
    ~Temporary()
    {
        if (!m_name.empty()) ::unlink(m_name.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return m_file.get(); }

    // Flushes and closes the file, then renames it over the path. linkat
    // cannot replace a file, so an unnamed file first gets a temporary's name;
    // a kill between that link and the rename leaves a temporary that the
    // next writer removes.
    void replace()
    {
        flush(m_file.get(), "fsync");
        if (m_name.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(m_file.get());
            createNamed([&](const std::string& name) {
                return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
            });
        }
        if (!m_file.close()) throwErrno("close");
        if (::rename(m_name.c_str(), m_path.c_str()) != 0) throwErrno("rename");
        m_name.clear();
    }

private:
    // Calls create with fresh temporary names until one is free; create
    // gives false with errno set when it fails.
    template <class Create>
    void createNamed(Create create)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(m_path);
            if (create(name)) {
                m_name = std::move(name);
                return;
            }
            if (errno != EEXIST) throwErrno("create temporary");
        }
        throwErrno("create temporary", EEXIST);
    }

    std::string m_path;
    std::string m_name;  // empty while the file has none, and once renamed
    FileDescriptor m_file;
};

// The new copy keeps who may do what with the file. The owner first: a change
// of owner clears the set-id bits that the mode then sets again. Only root
// may give a file away; a group of the user's own can still be kept.
void takeOverAttributes(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Keeping the group is a best effort. A variable, not a cast to void:
        // glibc's fortified headers mark fchown warn_unused_result, which a
        // cast does not silence in GCC.
        [[maybe_unused]] const int groupKept = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd, permissionsOf(old)) != 0) throwErrno("fchmod");
}

// The file as it was before a change, to put back should the change fail
// once it is in place; no file at all when old is empty.
struct Previous {
    std::optional<struct stat> info;
    std::string bytes;
};

// A new file with the given content renamed into place, flushed first.
void putInPlace(const std::string& path, TemporaryFile kind, std::string_view bytes,
                const std::optional<struct stat>& attributes)
{
    Temporary temporary(path, kind);
    writeWhole(temporary.fd(), bytes);
    if (attributes) {
        takeOverAttributes(temporary.fd(), *attributes);
    } else if (::fchmod(temporary.fd(), newFileMode()) != 0) {
        throwErrno("fchmod");
    }
    temporary.replace();
}

// The new file is in place but its folder could not be flushed, so the
// rename may never reach the disk: a reader must find what a failed save
// leaves, the old file. Put back as a new copy that is flushed before its
// rename, so that whatever the disk keeps of the folder, the name holds one
// whole file; should that copy fail to reach the disk as well, the new file,
// whole and flushed, is the better one to keep. Best effort, as the folder
// may be failing.
void putBack(const std::string& path, TemporaryFile kind, const Previous& previous)
{
    try {
        if (previous.info)
            putInPlace(path, kind, previous.bytes, previous.info);
        else
            ::unlink(path.c_str());
    } catch (const std::system_error&) {}
}

void replaceUnderLock(const std::string& path, const ContentChange& change, TemporaryFile kind, LockWait& wait)
{
    const ExclusiveFileLock lock(path + ".lock", wait);
    // Shared, so that readers go on meanwhile while a writer in place, who
    // takes no lock file, waits for the replacement.
    const FileDescriptor current = openLocked(path, O_RDONLY, LOCK_SH, LockFailure::fails, &wait);
    Previous previous;
    if (current.isOpen()) {
        previous.info = statOf(current.get());
        previous.bytes = readAll(current.get(), path);
    }
    removeLeftoverTemporaries(folderOf(path), nameOf(path), previous.info ? &*previous.info : nullptr);
    putInPlace(path, kind, change(previous.bytes), previous.info);
    try {
        syncFolder(folderOf(path));
    } catch (const std::system_error&) {
        putBack(path, kind, previous);
        throw;
    }
}

void changeInPlace(const std::string& path, const ContentChange& change, LockWait& wait)
{
    const FileDescriptor file = openLocked(path, O_RDWR, LOCK_EX, LockFailure::fails, &wait);
    if (!file.isOpen()) throwErrno("open");
    const std::string old = readAll(file.get(), path);
    const std::string bytes = change(old);
    // The blocks the longer content needs, claimed before any byte is
    // written; file systems that cannot claim them ahead are written anyway.
    if (bytes.size() > old.size() &&
        ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP)
        throwErrno("fallocate");
    const auto putAt = [&](std::string_view content) {
        if (::lseek(file.get(), 0, SEEK_SET) != 0) throwErrno("lseek");
        writeWhole(file.get(), content);
        if (::ftruncate(file.get(), static_cast<off_t>(content.size())) != 0) throwErrno("ftruncate");
        flush(file.get(), "fsync");
    };
    try {
        putAt(bytes);
    } catch (const std::system_error&) {
        // Readers wait for the lock still held, so the old content written
        // back is all they see; the disk may have failed for good, though.
        try {
            putAt(old);
        } catch (const std::system_error&) {}
        throw;
    }
}

}  // namespace

void changeWholeFile(const std::string& path, const ContentChange& change, TemporaryFile temporary,
                     const WhileWaiting& whileWaiting)
{
    LockWait wait(Patience::withOwnWriters, whileWaiting);
    const std::string target = followTrustedLinks(path);
    const std::string folder = folderOf(target);
    struct stat info {};
    const bool exists = ::lstat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) throwErrno("lstat");
    if (exists) {
        refuseAnythingButAFile(target, info);
        refuseUnwritable(target, info);
    }
    refuseForeignFolderForRoot(folder);
    if (exists) refuseForeignFileInSharedFolderForRoot(target, info);
    // Neither a temporary nor the lock file can be made in such a folder.
    if (exists && !mayCreateIn(folder)) {
        changeInPlace(target, change, wait);
        return;
    }
    replaceUnderLock(target, change, temporary, wait);
}

}  // namespace tavrin
