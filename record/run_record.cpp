#include "record/run_record.h"

#include "platform/posix_call.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

namespace tavrin {
namespace {

// A field never splits its line or the line's fields.
std::string oneField(std::string_view text)
{
    std::string field(text);
    for (char& c : field)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return field;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Appends line to file, moving the file to <file>.1 first when the line would
// take it to maxBytes. The window and any number of command-line runs may
// append at once: each holds an exclusive flock on the file while it looks at
// its size, moves it and writes, and one that finds the file it locked moved
// away meanwhile starts again on the new one. Returns 0 or the errno.
int appendLine(const std::filesystem::path& file, std::string_view line, std::uintmax_t maxBytes)
{
    std::error_code madeFolder;
    std::filesystem::create_directories(file.parent_path(), madeFolder);
    if (madeFolder) return madeFolder.value();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const posix::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (fd.get() < 0) return errno;
        if (posix::retryOnEintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) return errno;
        struct stat locked {};
        struct stat atPath {};
        if (::fstat(fd.get(), &locked) != 0) return errno;
        if (::stat(file.c_str(), &atPath) != 0 || !sameFile(locked, atPath)) continue;
        if (locked.st_size > 0 && static_cast<std::uintmax_t>(locked.st_size) + line.size() >= maxBytes) {
            const std::filesystem::path old = file.string() + ".1";
            if (::rename(file.c_str(), old.c_str()) != 0) return errno;
            continue;
        }
        return posix::writeAll(fd.get(), line) ? 0 : errno;
    }
    return EAGAIN;
}

}  // namespace

RunRecord::RunRecord(std::filesystem::path file, std::string program, std::string devicePath,
                     std::string_view ioHint, std::ostream& warnings, std::string warningPrefix)
    : m_file(std::move(file)),
      m_program(std::move(program)),
      m_devicePath(oneField(devicePath)),
      m_io(oneField(ioHint)),
      m_warnings(warnings),
      m_warningPrefix(std::move(warningPrefix))
{
}

void RunRecord::runStarted(std::string_view section, const std::filesystem::path& presetFile)
{
    append("-", "-", "start " + std::string(section) + " " + presetFile.string());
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

void RunRecord::append(std::string_view entry, std::string_view frame, std::string_view outcome)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::string line = timeField(now.count());
    for (std::string_view field : {std::string_view(m_program), std::string_view(m_devicePath),
                                   std::string_view(m_io), entry, frame}) {
        line += '\t';
        line += field;
    }
    line += '\t';
    line += oneField(outcome);
    line += '\n';
    const int error = appendLine(m_file, line, kMaxFileBytes);
    if (error == 0 || m_failed) {
        m_failed = m_failed || error != 0;
        return;
    }
    m_failed = true;
    m_warnings << m_warningPrefix << ": warning: the run record " << m_file.string()
               << " cannot be written: " << std::strerror(error) << '\n'
               << std::flush;
}

}  // namespace tavrin
