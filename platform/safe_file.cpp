#include "platform/safe_file.h"

#include "platform/bounded_lock.h"
#include "platform/posix_call.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tavrin {
namespace {

using posix::kMaxLinks;
using posix::retryOnEintr;
using posix::throwErrno;

// What a new file may be at most; the umask takes away what the user wants
// no one else to have, as for any other file the user makes.
constexpr mode_t kNewFileMode = 0666;
// A temporary is the writer's alone until it takes over the old file's mode.
constexpr mode_t kTemporaryMode = 0600;
constexpr std::size_t kTemporarySuffixLength = 6;
// Marks a temporary as this module's, so that no one else's file is ever
// taken for one: a person gives their copies names like "Save.ini.2024.bak",
// "Save.ini~" or "Save.ini.orig", never a hidden name with this mark.
constexpr std::string_view kTemporaryMark = ".tavrin-tmp.";

[[noreturn]] void refuse(const std::string& what, int error)
{
    throw RefusedFile(error, std::generic_category(), what);
}

using posix::FileDescriptor;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct stat statOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno("fstat");
    return info;
}

mode_t permissionsOf(const struct stat& info) { return info.st_mode & 07777; }

// Anyone who may open a file may hold a lock on it for ever, so a lock that
// another user holds is waited for about a second. This user's own writers
// each hold it for the moment of a save, but several of them saving in a
// loop can keep it from a waiter longer than that, so a lock that only this
// user's processes hold is waited for longer, yet not without end: a copy of
// the program stuck on a network folder must not hang the others.
// A reader, who goes ahead without the lock, is never kept that long.
enum class Patience { brief, withOwnWriters };

bool lockInTurn(int fd, int operation, Patience patience)
{
    const int waits = patience == Patience::withOwnWriters ? 10 : 1;
    for (int wait = 0; wait < waits; ++wait) {
        if (posix::flockWithin(fd, operation)) return true;
        if (errno != EWOULDBLOCK || posix::lockHeldByAnotherUser(fd)) return false;
    }
    return false;
}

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

void refuseAnythingButAFile(const std::string& path, const struct stat& info)
{
    if (S_ISREG(info.st_mode)) return;
    if (S_ISDIR(info.st_mode)) refuse(path + " is a folder, not a file", EISDIR);
    if (S_ISLNK(info.st_mode)) refuse(path + " became a link", ELOOP);
    refuse(path + " is not a regular file (a FIFO, a device or a socket)", EINVAL);
}

void refuseHugeFile(const std::string& path, std::size_t size)
{
    if (size <= kMaxWholeFileBytes) return;
    refuse(path + " holds " + std::to_string(size) + " bytes, far more than any such file (" +
               std::to_string(kMaxWholeFileBytes >> 20) + " MiB at most)",
           EFBIG);
}

// Opens the regular file at path, which must not be a link; a closed
// descriptor when nothing is there. Whatever else is there is looked at but
// never opened: even an open with O_NONBLOCK does things to a device (a
// serial port raises its lines).
FileDescriptor openRegular(const std::string& path, int access)
{
    const FileDescriptor handle(
        retryOnEintr([&] { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    if (!handle.isOpen()) {
        if (errno == ENOENT) return {};
        throwErrno("open");
    }
    refuseAnythingButAFile(path, statOf(handle.get()));
    // Through /proc the same inode is opened again with the access asked for,
    // and its permissions checked as for any open.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    FileDescriptor file(retryOnEintr(
        [&] { return ::open(self.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
    if (!file.isOpen()) throwErrno("open");
    return file;
}

// Whether path, not followed when it is a link, names the file that info
// tells of: a writer may have put another in its place meanwhile.
bool namesFile(const std::string& path, const struct stat& info)
{
    struct stat named {};
    return ::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev && named.st_ino == info.st_ino;
}

enum class LockFailure { fails, isIgnored };

// Opens the regular file at path and flocks it. A replacing writer may put a
// new file at the path while this waits for the lock, so the lock is taken
// again until it is held on the file that the path names. Gives a closed
// descriptor when nothing is there. Anyone who may open the file may hold a
// lock on it for ever, so the wait is bounded.
FileDescriptor openLocked(const std::string& path, int access, int lockKind,
                          LockFailure lockFailure = LockFailure::fails)
{
    for (;;) {
        FileDescriptor file = openRegular(path, access);
        if (!file.isOpen()) return file;
        const struct stat opened = statOf(file.get());
        if (!lockInTurn(file.get(), lockKind,
                        lockFailure == LockFailure::fails ? Patience::withOwnWriters : Patience::brief)) {
            if (lockFailure == LockFailure::isIgnored) return file;
            throwErrno("flock");
        }
        if (namesFile(path, opened)) return file;
    }
}

// From the current offset, which callers leave at the start.
std::string readAll(int fd, const std::string& path)
{
    // Sized from the file up front, one byte over so that the end shows in
    // the first pass; the loop still copes with a file that grows meanwhile.
    constexpr std::size_t kChunk = 64 * 1024;
    const auto size = static_cast<std::size_t>(statOf(fd).st_size);
    refuseHugeFile(path, size);
    std::string content(size + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            refuseHugeFile(path, used);
            content.resize(used + kChunk);
        }
        const ssize_t got =
            retryOnEintr([&] { return ::read(fd, content.data() + used, content.size() - used); });
        if (got < 0) throwErrno("read");
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return content;
}

void writeAll(int fd, std::string_view bytes)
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
    FileDescriptor dir(retryOnEintr(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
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
    if (info.st_uid != 0)
        refuse(folder + " belongs to user " + std::to_string(info.st_uid) + ", not to root", EPERM);
}

// Holds an exclusive flock on lockPath, created if missing, for its lifetime.
// The lock must be a file of its own: each replacement puts a new inode at
// the data file's path.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::string& lockPath)
        // Read-only is enough for flock, and lets an existing lock file serve
        // in a folder where nothing new can be created. Never through a link,
        // which could make root create a file anywhere; O_NONBLOCK so that a
        // FIFO put there cannot hang the open.
        : m_file(retryOnEintr([&] {
              return ::open(lockPath.c_str(),
                            O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                            kNewFileMode);
          }))
    {
        if (!m_file.isOpen()) throwErrno("open lock");
        refuseAnythingButAFile(lockPath, statOf(m_file.get()));
        if (!lockInTurn(m_file.get(), LOCK_EX, Patience::withOwnWriters)) throwErrno("flock");
    }

private:
    FileDescriptor m_file;
};

// ".<file>.tavrin-tmp.<writer's pid>.<6 letters or digits>": hidden, marked
// as this module's, and telling its writer, so that a later writer can tell
// the copies of a killed writer from those of a running one.
std::string temporaryName(const std::string& path)
{
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kTemporarySuffixLength> random{};
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        throwErrno("getrandom");
    std::string name = folderOf(path) + "/." + nameOf(path);
    name += kTemporaryMark;
    name += std::to_string(::getpid()) + ".";
    for (unsigned char r : random) name += kLetters[r % kLetters.size()];
    return name;
}

bool isLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The writer of a temporary of the file called fileName, or 0 when name is
// not one.
pid_t writerOfTemporary(std::string_view name, std::string_view fileName)
{
    if (!name.starts_with('.')) return 0;
    name.remove_prefix(1);
    if (!name.starts_with(fileName)) return 0;
    name.remove_prefix(fileName.size());
    if (!name.starts_with(kTemporaryMark)) return 0;
    name.remove_prefix(kTemporaryMark.size());
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 9) return 0;
    const std::string_view suffix = name.substr(dot + 1);
    if (suffix.size() != kTemporarySuffixLength || !std::all_of(suffix.begin(), suffix.end(), isLetterOrDigit))
        return 0;
    pid_t pid = 0;
    for (char c : name.substr(0, dot)) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Whether a file has an owner and mode that a writer gives its temporaries:
// its own with the mode it creates them with, the new file's mode where no
// file was there, or those it took over from the file it was to replace.
bool hasTemporaryAttributes(const struct stat& info, const struct stat* current)
{
    const mode_t mode = permissionsOf(info);
    if (info.st_uid == ::geteuid() && (mode == kTemporaryMode || (!current && mode == newFileMode())))
        return true;
    return current && info.st_uid == current->st_uid && mode == permissionsOf(*current);
}

// Called under the lock file. A writer killed while it held the lock leaves
// its temporary behind; its process id names no process any more. Only what
// is certainly such a leftover goes: the marked name, a regular file, and the
// owner and mode of a temporary. Removing them is a courtesy: a failure here
// must not fail the save.
void removeLeftoverTemporaries(const std::string& folder, const std::string& fileName,
                               const struct stat* current)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = writerOfTemporary(entry->d_name, fileName);
        if (writer <= 0 || ::kill(writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || !hasTemporaryAttributes(info, current))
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
            m_file = FileDescriptor(retryOnEintr([&] {
                return ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kTemporaryMode);
            }));
            if (m_file.isOpen()) return;
            // Old kernels say EISDIR; file systems without it EOPNOTSUPP.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throwErrno("open unnamed");
        }
        createNamed([&](const std::string& name) {
            m_file = FileDescriptor(retryOnEintr([&] {
                return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                              kTemporaryMode);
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
    writeAll(temporary.fd(), bytes);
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
        if (previous.info) putInPlace(path, kind, previous.bytes, previous.info);
        else ::unlink(path.c_str());
    } catch (const std::system_error&) {
    }
}

void replaceUnderLock(const std::string& path, const ContentChange& change, TemporaryFile kind)
{
    const ExclusiveFileLock lock(path + ".lock");
    // Shared, so that readers go on meanwhile while a writer in place, who
    // takes no lock file, waits for the replacement.
    const FileDescriptor current = openLocked(path, O_RDONLY, LOCK_SH);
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

void changeInPlace(const std::string& path, const ContentChange& change)
{
    const FileDescriptor file = openLocked(path, O_RDWR, LOCK_EX);
    if (!file.isOpen()) throwErrno("open");
    const std::string old = readAll(file.get(), path);
    const std::string bytes = change(old);
    // The blocks the longer content needs, claimed before any byte is
    // written; file systems that cannot claim them ahead are written anyway.
    if (bytes.size() > old.size() &&
        ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP)
        throwErrno("fallocate");
    const auto putAt = [&](std::string_view content) {
        if (::lseek(file.get(), 0, SEEK_SET) != 0) throwErrno("lseek");
        writeAll(file.get(), content);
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
        } catch (const std::system_error&) {
        }
        throw;
    }
}

// The path that the chain of symbolic links at path ends at, each relative
// link taken from the folder of the link that holds it; path itself when it
// is no link. A chain that ends at nothing gives the path it would end at, so
// that a save through a dangling link creates the file the link names.
std::string resolveLinks(const std::string& path)
{
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            throwErrno("lstat");
        }
        if (!S_ISLNK(info.st_mode)) return current;
        // The kernel's protected_symlinks rule, kept whatever the machine's
        // setting: another user's link could send root's write to any file.
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            refuse(current + " is a link of user " + std::to_string(info.st_uid) +
                       ", which is not followed",
                   EACCES);
        std::error_code error;
        const std::string text = std::filesystem::read_symlink(current, error).string();
        if (error) throw std::system_error(error, "readlink");
        current = text.starts_with('/') ? text : folderOf(current) + "/" + text;
    }
    throwErrno("follow links", ELOOP);
}

}  // namespace

// A blocking wait for the lock in a thread of its own, so that the caller
// waits only as long as it chooses while the kernel still queues the request.
struct QueuedFileLock::Waiter {
    FileDescriptor file;  // the caller's descriptor; the lock is taken on its open file
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int error = 0;
};

// Every signal stays blocked in the waiting thread, so that stop signals
// reach the thread that waits for them.
std::shared_ptr<QueuedFileLock::Waiter> QueuedFileLock::startWaiter(FileDescriptor file, int& error)
{
    FileDescriptor own(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!own.isOpen()) {
        error = errno;
        return nullptr;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->file = std::move(file);
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread([waiter, lockFile = std::move(own)] {
            const int result = retryOnEintr([&] { return ::flock(lockFile.get(), LOCK_EX); });
            const int failure = result == 0 ? 0 : errno;
            // Should the caller have given up on this wait and closed its
            // descriptor, the lock goes with this thread's copy as it ends.
            const std::lock_guard lock(waiter->mutex);
            waiter->done = true;
            waiter->error = failure;
            waiter->changed.notify_all();
        }).detach();
    } catch (const std::system_error& failure) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        error = failure.code().value();
        return nullptr;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return waiter;
}

QueuedFileLock::Turn QueuedFileLock::take(const std::string& path, const Open& open,
                                          std::chrono::steady_clock::time_point deadline)
{
    Turn turn;
    const auto fail = [&](int error) {
        turn.outcome = Outcome::failed;
        turn.error = error;
        return std::move(turn);
    };
    FileDescriptor file;
    if (!m_waiter) {
        file = open();
        if (!file.isOpen()) return fail(errno);
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0) return fail(errno);
        if (!S_ISREG(opened.st_mode)) return fail(EINVAL);
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return fail(errno);
            int error = 0;
            m_waiter = startWaiter(std::move(file), error);
            if (!m_waiter) return fail(error);
        }
    }
    if (m_waiter) {
        std::unique_lock lock(m_waiter->mutex);
        if (!m_waiter->changed.wait_until(lock, deadline, [&] { return m_waiter->done; })) {
            turn.outcome = Outcome::waiting;
            return turn;
        }
        lock.unlock();
        file = std::move(m_waiter->file);
        const int error = m_waiter->error;
        m_waiter.reset();
        if (error != 0) return fail(error);
    }
    if (::fstat(file.get(), &turn.info) != 0) return fail(errno);
    if (!namesFile(path, turn.info)) {
        turn.outcome = Outcome::moved;
        return turn;
    }
    turn.outcome = Outcome::held;
    turn.file = std::move(file);
    return turn;
}

// The caller's descriptor closes; the waiting thread's copy keeps the request
// queued until it is granted, and lets go of it at once.
void QueuedFileLock::abandon()
{
    if (!m_waiter) return;
    m_waiter->file.reset();
    m_waiter.reset();
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    const std::string target = resolveLinks(path);
    // Where the file system has no locks, or someone holds the lock too long,
    // a reader reads all the same: it can then see a change in place half
    // done, but never fails or hangs for want of a lock.
    const FileDescriptor file = openLocked(target, O_RDONLY, LOCK_SH, LockFailure::isIgnored);
    if (!file.isOpen()) return std::nullopt;
    return readAll(file.get(), target);
}

void changeWholeFile(const std::string& path, const ContentChange& change, TemporaryFile temporary)
{
    const std::string target = resolveLinks(path);
    const std::string folder = folderOf(target);
    struct stat info {};
    const bool exists = ::lstat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) throwErrno("lstat");
    if (exists) {
        refuseAnythingButAFile(target, info);
        refuseUnwritable(target, info);
    }
    refuseForeignFolderForRoot(folder);
    // Neither a temporary nor the lock file can be made in such a folder.
    if (exists && !mayCreateIn(folder)) {
        changeInPlace(target, change);
        return;
    }
    replaceUnderLock(target, change, temporary);
}

}  // namespace tavrin
