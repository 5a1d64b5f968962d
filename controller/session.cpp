/*
 * Turns the bytes it is fed into text on the output stream and keeps the controller memory
 * current. receive hands settings changes and error counts to departure before giving the bytes to
 * the decoder, which calls back frameReceived and departure as it finds frames and departures. A
 * frame with MoreFlag 00, or a broken promise that names an IO, marks the sequence ended and
 * prints that IO's table. All times are printed through the WallClock taken at construction.
 */
#include "controller/session.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace tavrin::controller {
namespace {

// Text longer than 255 characters is cut by snprintf to fit the buffer, which is always
// terminated.
std::string format(const char* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string sequenceText(SequenceEnd end)
{
    switch (end) {
    case SequenceEnd::Clean: return "sequence ended cleanly (MoreFlag 00)";
    case SequenceEnd::Open: return "sequence open (MoreFlag 01, the next entry still to come)";
    case SequenceEnd::NotFinished: return "sequence not finished (MoreFlag 01 promised an entry that never came)";
    }
    // Reached only for a value outside the three listed, which gives an empty text.
    return {};
}

}  // namespace

WallClock::WallClock() : m_steady(Clock::now()), m_system(std::chrono::system_clock::now()) {}

std::string WallClock::timeOfDay(Clock::time_point at) const
{
    // Adds the time point's distance from the session's steady start to the system time taken at
    // that same start: 2.5 s after the start prints the start's wall time plus 2.5 s.
    const auto wall = m_system + std::chrono::duration_cast<std::chrono::system_clock::duration>(at - m_steady);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
    // The remainder is negative for a wall time before the epoch, so 1000 is added below to keep
    // it between 0 and 999.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return format("%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis));
}

std::string frameLine(const Frame& frame, const WallClock& clock)
{
    const Bytes data = frame.data();
    return clock.timeOfDay(frame.start) +
           format("  IO %2d  entry %2d  %6d baud  MoreFlag %02X  %3zu bytes  ", frame.io, frame.entry,
                  baudRateOfCode(frame.baudCode), frame.moreFlag, data.size()) +
           hexText(data);
}

std::string departureLine(const Report& report, const WallClock& clock)
{
    std::string line = clock.timeOfDay(report.at) + "  ! " + report.text;
    if (!report.bytes.empty()) line += ": " + hexText(report.bytes);
    // count exceeds the bytes kept when a burst was longer than the report holds: 40 kept of 100
    // prints the 40, then "... (100 bytes in all)".
    if (report.count > report.bytes.size()) line += " ... (" + std::to_string(report.count) + " bytes in all)";
    return line;
}

std::string ioTable(int io, const IoMemory& memory, const WallClock& clock)
{
    std::string table = format("IO %d: last programmed ", io) + clock.timeOfDay(memory.lastProgrammed) + ", " +
                        sequenceText(memory.end) + "\n";
    table += "  entry    baud  bytes  received      data\n";
    for (int n = 1; n <= kEntryCount; ++n) {
        // Entry n is stored at n - 1; entries never received are skipped, so the table lists only
        // those held.
        const std::optional<StoredEntry>& entry = memory.entries[static_cast<std::size_t>(n - 1)];
        if (!entry) continue;
        table += format("  %5d  %6d  %5zu  ", n, baudRateOfCode(entry->baudCode), entry->data.size()) +
                 clock.timeOfDay(entry->received) + "  " + hexText(entry->data) + "\n";
    }
    return table;
}

void Session::receive(const Bytes& bytes, Clock::time_point at, const std::optional<LineSettings>& settings, int errors)
{
    // Settings and line errors first: they concern the bytes that follow.
    if (settings)
        if (const std::optional<Report> report = m_lineWatch.observe(*settings, at)) departure(*report);
    if (errors > 0) departure(lineErrorReport(errors, at));
    m_decoder.feed(bytes, at);
    // Flushing on every call lets each line appear as soon as its frame or departure is found.
    m_out.flush();
}

void Session::tick(Clock::time_point now)
{
    m_decoder.tick(now);
    m_out.flush();
}

void Session::finish(Clock::time_point now)
{
    m_decoder.finish(now);
    // Runs after the decoder has reported whatever was still open, so the tables include any
    // sequence it marked as not finished.
    for (const auto& [io, memory] : m_memory.ios()) m_out << '\n' << ioTable(io, memory, m_clock);
    m_out.flush();
}

void Session::frameReceived(const Frame& frame)
{
    ++m_frames;
    m_memory.keep(frame);
    m_memoryChanged = true;
    m_out << frameLine(frame, m_clock) << '\n';
    // Only MoreFlag 00 closes a sequence; a frame with any other flag prints no table.
    if (frame.moreFlag == 0) {
        m_sequenceEnded = true;
        showTable(frame.io);
    }
}

void Session::departure(const Report& report)
{
    ++m_departures;
    m_out << departureLine(report, m_clock) << '\n';
    // A broken promise with IO 0 names no IO, so no memory is marked and no table is shown.
    if (report.kind == Departure::PromiseNotKept && report.io != 0) {
        m_memory.sequenceNotFinished(report.io);
        m_memoryChanged = true;
        m_sequenceEnded = true;
        showTable(report.io);
    }
}

void Session::showTable(int io)
{
    // An IO with nothing in memory prints no table.
    if (const auto it = m_memory.ios().find(io); it != m_memory.ios().end()) m_out << ioTable(io, it->second, m_clock);
}

}  // namespace tavrin::controller
