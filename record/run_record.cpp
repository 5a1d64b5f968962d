#include "record/run_record.h"

#include "core/shown_text.h"
#include "platform/system_facts.h"
#include "platform/user_places.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace tavrin {

namespace {

using Clock = std::chrono::steady_clock;

// path from the root, so that the record says which file whatever folder it
// is read from; "." steps are left out, ".." ones kept, since a symbolic link
// before them decides where they lead.
std::filesystem::path absolutePath(const std::filesystem::path& path)
{
    if (path.empty() || wholeAsSpelled(path)) return path;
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

RunRecord::RunRecord(std::filesystem::path file, std::string program, std::string devicePath, std::string_view ioHint,
                     std::ostream& warnings, std::string warningPrefix, std::chrono::milliseconds lockWait,
                     std::uintmax_t recordBytes)
    : m_file(std::move(file)), m_program(std::move(program)), m_devicePath(field(absolutePath(devicePath).string())),
      m_io(field(ioHint)), m_runId(newRunId()), m_warnings(warnings), m_warningPrefix(std::move(warningPrefix)),
      m_lockWait(lockWait), m_log(m_file, fileBytes(recordBytes), kGenerations)
{}

RunRecord::~RunRecord() { finish(); }

std::string RunRecord::newRunId()
{
    // Two runs of one process within a millisecond (a window's click on a
    // table with nothing included, then another) still get two ids.
    static std::atomic<std::int64_t> last{0};
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::int64_t previous = last.load();
    std::int64_t taken = 0;
    do {
        taken = now > previous ? now : previous + 1;
    } while (!last.compare_exchange_weak(previous, taken));
    return base36(static_cast<std::uint64_t>(taken)) + "-" + base36(processId());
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

void RunRecord::ioResult(std::string_view result) { append("-", "-", "result " + std::string(result)); }

void RunRecord::unitVerdict(std::string_view verdict)
{
    append("-", "-", "verdict " + std::string(verdict), Write::now, "-");
}

std::string RunRecord::timeField(std::int64_t millisecondsSinceEpoch)
{
    const std::time_t seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
    std::tm local{};
    const long offsetMinutes = localTime(seconds, local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text + n, sizeof text - n, ".%03d%c%02ld:%02ld", static_cast<int>(millisecondsSinceEpoch % 1000),
                  offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

std::string RunRecord::field(std::string_view text) { return shownText(text); }

void RunRecord::append(std::string_view entry, std::string_view frame, std::string_view outcome, Write when,
                       std::optional<std::string_view> io)
{
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::string line = timeField(now.count());
    for (std::string_view part :
         {std::string_view(m_program), std::string_view(m_devicePath), io.value_or(m_io), entry, frame}) {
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
    if (error == 0 || error == AppendLog::kLockHeld) return;
    m_kept.clear();
    warn(AppendLog::errorText(error));
}

void RunRecord::finish()
{
    if (!m_kept.empty()) {
        const int error = writeKept(Clock::now() + m_lockWait);
        if (error == AppendLog::kLockHeld)
            warn("another process holds its lock");
        else if (error != 0)
            warn(AppendLog::errorText(error));
        m_kept.clear();
    }
    m_log.abandon();
    // The run's lines reach the disk once, as it ends, rather than line by
    // line: a flush can take milliseconds, which a pause after a frame must
    // not. Should the flush fail, the run's lines are taken out again where
    // no other writer's lines came after them (the usual case), so that the
    // record holds the whole run safely or none of it; the run's one warning
    // tells which.
    if (const int error = m_log.flush(); error != 0) warn(AppendLog::errorText(error));
}

int RunRecord::writeKept(Clock::time_point deadline)
{
    if (m_kept.empty()) return 0;
    const int error = m_log.append(m_kept, deadline);
    if (error == 0) m_kept.clear();
    if (m_log.rollError() != 0) warnOfRoll();
    return error;
}

void RunRecord::warnOfRoll()
{
    if (m_rollTold) return;
    m_rollTold = true;
    std::filesystem::path older = m_file;
    older += ".1";
    m_warnings << m_warningPrefix << ": warning: the run record " << m_file.string() << " cannot move aside to "
               << older.string() << ": " << AppendLog::errorText(m_log.rollError())
               << "; its lines go on into it past its size\n"
               << std::flush;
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

}  // namespace tavrin
