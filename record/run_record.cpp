#include "record/run_record.h"

#include "platform/posix_call.h"
#include "platform/user_places.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

namespace tavrin {

namespace {

using posix::FileDescriptor;
using posix::retryOnEintr;

using Clock = std::chrono::steady_clock;

// How many times an append looks again after the file at the path changed
// under it (another writer moved it away, or this one did).
constexpr int kAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool isContinuation(std::string_view text, std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    if (i >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[i]);
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 character at i, or 0 when the byte there
// starts none.
std::size_t characterLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return isContinuation(text, i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return isContinuation(text, i + 1, low, high) && isContinuation(text, i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return isContinuation(text, i + 1, low, high) && isContinuation(text, i + 2) && isContinuation(text, i + 3)
                   ? 4
                   : 0;
    }
    return 0;
}

void appendEscaped(std::string& out, std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        out += "\\x";
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
}

// Opens the record at path for appending, never through a symbolic link and
// never blocking (a FIFO put there), creating it when missing. A file made
// in place of one that was moved to <path>.1 takes over that file's owner,
// group and mode, where the process may give them.
FileDescriptor openRecordFile(const std::filesystem::path& path, const std::optional<struct stat>& movedFile)
{
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileDescriptor file(retryOnEintr([&] { return ::open(path.c_str(), kFlags); }));
        if (file.isOpen() || errno != ENOENT) return file;
        // The mode the umask leaves, as for any file a user's program makes.
        FileDescriptor created(retryOnEintr([&] { return ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666); }));
        if (!created.isOpen()) {
            if (errno == EEXIST) continue;  // another writer made it meanwhile
            return created;
        }
        if (movedFile) {
            [[maybe_unused]] const int ownerKept = ::fchown(created.get(), movedFile->st_uid, movedFile->st_gid);
            [[maybe_unused]] const int modeKept = ::fchmod(created.get(), movedFile->st_mode & 07777);
        }
        return created;
    }
    errno = EEXIST;
    return FileDescriptor();
}

// path from the root, so that the record says which file whatever folder it
// is read from; "." steps are left out, ".." ones kept, since a symbolic link
// before them decides where they lead.
std::filesystem::path absolutePath(const std::filesystem::path& path)
{
    if (path.empty()) return path;
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) return path;
    std::filesystem::path result;
    for (const std::filesystem::path& part : full)
        if (part != ".") result /= part;
    return result;
}

std::string base36(std::uint64_t value)
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value % 36]);
        value /= 36;
    } while (value != 0);
    return text;
}

}  // namespace

std::filesystem::path runRecordPath() { return userStateFolder() / "runs.log"; }

RunRecord::RunRecord(std::filesystem::path file, std::string program, std::string devicePath,
                     std::string_view ioHint, std::ostream& warnings, std::string warningPrefix,
                     std::chrono::milliseconds lockWait)
    : m_file(std::move(file)),
      m_program(std::move(program)),
      m_devicePath(field(absolutePath(devicePath).string())),
      m_io(field(ioHint)),
      m_runId(newRunId()),
      m_warnings(warnings),
      m_warningPrefix(std::move(warningPrefix)),
      m_lockWait(lockWait)
{
}

RunRecord::~RunRecord() { finish(); }

std::string RunRecord::newRunId()
{
    // Two runs of one process within a millisecond (a window's click on a
    // table with nothing included, then another) still get two ids.
    static std::atomic<std::int64_t> last{0};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::int64_t previous = last.load();
    std::int64_t taken = 0;
    do {
        taken = now > previous ? now : previous + 1;
    } while (!last.compare_exchange_weak(previous, taken));
    return base36(static_cast<std::uint64_t>(taken)) + "-" + base36(static_cast<std::uint64_t>(::getpid()));
}

void RunRecord::setRun(std::string runId, int unit)
{
    m_runId = field(runId);
    m_unit = unit > 0 ? std::to_string(unit) : "-";
}

void RunRecord::runStarted(std::string_view section, const std::filesystem::path& presetFile)
{
    append("-", "-", "start " + std::string(section) + " " + absolutePath(presetFile).string(),
           m_waitSpent ? Write::withTheNextLine : Write::now);
}

void RunRecord::frameSent(int entryNumber, const Bytes& frame, bool onLine)
{
    append(std::to_string(entryNumber), bytesToHexText(frame), onLine ? "sent" : "not sent, port closed");
}

void RunRecord::entryRefused(int entryNumber, const std::string& message)
{
    append(std::to_string(entryNumber), "-", "refused: " + message);
}

void RunRecord::writeFailed(int entryNumber, const Bytes& frame, const std::string& error)
{
    append(std::to_string(entryNumber), bytesToHexText(frame), "write failed: " + error);
}

void RunRecord::interrupted() { append("-", "-", "interrupted"); }

std::string RunRecord::timeField(std::int64_t millisecondsSinceEpoch)
{
    const std::time_t seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text + n, sizeof text - n, ".%03d%c%02ld:%02ld", static_cast<int>(millisecondsSinceEpoch % 1000),
                  offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

std::string RunRecord::field(std::string_view text)
{
    // C0 controls and DEL, the C1 controls U+0080 to U+009F, and bytes that
    // are no part of a UTF-8 character (which a terminal in an 8-bit mode
    // takes for C1 controls); Chinese text and other characters stay as they are.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = characterLength(text, i);
        const bool c1Control = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (length == 0 || c < 0x20 || c == 0x7F || c1Control) {
            const std::size_t escaped = c1Control ? 2 : 1;
            appendEscaped(out, text.substr(i, escaped));
            i += escaped;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

void RunRecord::append(std::string_view entry, std::string_view frame, std::string_view outcome, Write when)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::string line = timeField(now.count());
    for (std::string_view part : {std::string_view(m_program), std::string_view(m_devicePath),
                                  std::string_view(m_io), entry, frame}) {
        line += '\t';
        line += part;
    }
    line += '\t';
    line += field(outcome);
    line += '\t';
    line += m_runId;
    line += '\t';
    line += m_unit;
    line += '\n';
    m_kept += line;
    if (when == Write::withTheNextLine) return;
    // Only the run's first line, before any frame, waits for the lock; later
    // ones would lengthen the pause after their frame.
    const Clock::time_point deadline = m_waitSpent ? Clock::now() : Clock::now() + m_lockWait;
    m_waitSpent = true;
    const int error = writeKept(deadline);
    if (error == 0 || error == EWOULDBLOCK) return;
    m_kept.clear();
    warn(std::strerror(error));
}

void RunRecord::finish()
{
    if (!m_kept.empty()) {
        const int error = writeKept(Clock::now() + m_lockWait);
        if (error == EWOULDBLOCK)
            warn("another process holds its lock");
        else if (error != 0)
            warn(std::strerror(error));
        m_kept.clear();
    }
    m_lock.abandon();
    if (const int error = flushWritten(); error != 0) warn(std::strerror(error));
}

// The run's lines reach the disk once, as it ends, rather than line by line:
// a flush can take milliseconds, which a pause after a frame must not. Should
// the flush fail, the run's lines go again where no other writer's lines came
// after them (the usual case), so that the record holds the whole run safely
// or none of it; the run's one warning tells which.
int RunRecord::flushWritten()
{
    if (!m_written) return 0;
    Written written = std::move(*m_written);
    m_written.reset();
    if (::fsync(written.file.get()) == 0) return 0;
    const int error = errno;
    struct stat now {};
    if (written.ownLinesOnly && ::flock(written.file.get(), LOCK_EX | LOCK_NB) == 0 &&
        ::fstat(written.file.get(), &now) == 0 && now.st_size == written.end)
        [[maybe_unused]] const int cut = ::ftruncate(written.file.get(), written.start);
    return error;
}

void RunRecord::warn(const std::string& reason)
{
    const bool first = !m_failed;
    m_failed = true;
    if (!first) return;
    m_warnings << m_warningPrefix << ": warning: the run record " << m_file.string() << " cannot be written: " << reason
               << '\n'
               << std::flush;
}

// The window and any number of command-line runs may append at once: each
// holds an exclusive flock on the file while it looks at its size, moves it
// and writes, and one that finds the file it locked moved away meanwhile
// (while it waited) starts again on the file now at the path, so its lines
// never land in the older copy.
int RunRecord::writeKept(Clock::time_point deadline)
{
    if (m_kept.empty()) return 0;
    if (const std::error_code folder = makeOwnFolder(m_file.parent_path())) return folder.value();
    std::optional<struct stat> movedFile;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QueuedFileLock::Turn turn =
            m_lock.take(m_file.string(), [&] { return openRecordFile(m_file, movedFile); }, deadline);
        if (turn.outcome == QueuedFileLock::Outcome::waiting) return EWOULDBLOCK;
        if (turn.outcome == QueuedFileLock::Outcome::failed) return turn.error;
        if (turn.outcome == QueuedFileLock::Outcome::moved) continue;
        FileDescriptor file = std::move(turn.file);
        const struct stat& locked = turn.info;
        if (locked.st_size > 0 && static_cast<std::uintmax_t>(locked.st_size) + m_kept.size() >= kMaxFileBytes) {
            const std::filesystem::path old = m_file.string() + ".1";
            if (::rename(m_file.c_str(), old.c_str()) != 0) return errno;
            movedFile = locked;
            continue;
        }
        // A line is in the file whole or not at all: what a failed write
        // left is cut off again while the lock still keeps other writers out.
        if (!posix::writeAll(file.get(), m_kept)) {
            const int error = errno;
            [[maybe_unused]] const int cut = ::ftruncate(file.get(), locked.st_size);
            return error;
        }
        const off_t end = locked.st_size + static_cast<off_t>(m_kept.size());
        m_kept.clear();
        if (m_written && sameFile(m_written->identity, locked)) {
            m_written->ownLinesOnly = m_written->ownLinesOnly && m_written->end == locked.st_size;
            m_written->end = end;
            return 0;
        }
        // The file was moved away and a new one begun: the lines in the old
        // one are flushed now, once.
        const int error = flushWritten();
        // Kept open for the flush, but not locked: other writers go on.
        ::flock(file.get(), LOCK_UN);
        m_written = Written{std::move(file), locked, locked.st_size, end, true};
        return error;
    }
    return EAGAIN;
}

}  // namespace tavrin
