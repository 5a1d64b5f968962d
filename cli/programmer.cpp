#include "cli/programmer.h"

#include "cli/run_report.h"
#include "core/programming.h"
#include "link/open_failure.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "presets/preset_store.h"
#include "record/run_record.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace tavrin::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long a stop leaves the frame on the line to finish: a whole frame of
// 264 bytes takes 275 ms at 9600 bit/s, and the program ends well within
// StopSignals::kGrace after giving the port back itself.
constexpr std::chrono::milliseconds kFrameOnTheLine{500};

// A write that the line holds back past kFrameOnTheLine after a stop.
class WriteCutShort final : public std::runtime_error {
public:
    WriteCutShort() : std::runtime_error("stopped before the frame was written in full") {}
};

// The link as the run's line, noting when each frame was handed over in full.
class TimedLink final : public ByteSink {
public:
    explicit TimedLink(SerialLink& link) : m_link(link) {}
    bool Connected() const override { return m_link.Connected(); }
    std::size_t WriteBytes(const Bytes& bytes) override
    {
        const std::size_t written = m_link.WriteBytes(bytes);
        m_handedOver = Clock::now();
        return written;
    }
    std::optional<Clock::time_point> handedOver() const { return m_handedOver; }

private:
    SerialLink& m_link;
    std::optional<Clock::time_point> m_handedOver;
};

// Each pause ends InterFrameDelay after the frame before it was handed over,
// as the window's does, so that writing the record and the progress between
// the two takes nothing from the spacing. A stop ends it early, and the run
// before its next frame.
class StoppablePause final : public RunHost {
public:
    StoppablePause(const TimedLink& link, StopSignals& stops) : m_link(link), m_stops(stops) {}
    void Pause(int milliseconds) override
    {
        m_stops.waitUntil(m_link.handedOver().value_or(Clock::now()) + std::chrono::milliseconds(milliseconds));
    }
    // The report has told the refusal already, with its entry.
    void ShowMessage(const std::string& /*text*/) override {}
    bool stopRequested() const override { return m_stops.requested(); }

private:
    const TimedLink& m_link;
    StopSignals& m_stops;
};

// The dry run's line and clock: each frame printed as hex, each pause and
// each frame's line time added up instead of waited for.
class FramePrinter final : public ByteSink, public RunHost {
public:
    explicit FramePrinter(std::ostream& out) : m_out(out) {}
    bool Connected() const override { return true; }
    std::size_t WriteBytes(const Bytes& bytes) override
    {
        m_out << bytesToHexText(bytes) << '\n';
        m_totalMs += lineMilliseconds(bytes.size());
        return bytes.size();
    }
    void Pause(int milliseconds) override { m_totalMs += milliseconds; }
    void ShowMessage(const std::string& /*text*/) override {}
    double totalMilliseconds() const { return m_totalMs; }

private:
    std::ostream& m_out;
    double m_totalMs = 0;
};

int includedEntries(const EntryTable& table)
{
    int count = 0;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) count += table.entry(n).includeMark() ? 1 : 0;
    return count;
}

ExitStatus dryRun(const EntryTable& table, const ProgrammerOptions& options, std::ostream& out, std::ostream& err)
{
    RunReport report(nullptr, err, false, includedEntries(table), options.interFrameDelay);
    FramePrinter printer(out);
    ProgrammingRun(table, ByteToHex(options.io), options.interFrameDelay, printer, printer, &report);
    char total[64];
    std::snprintf(total, sizeof total, "total time: %.3f s\n", printer.totalMilliseconds() / 1000.0);
    out << total << std::flush;
    return report.refused() ? kEntryRefused : kAllSent;
}

}  // namespace

ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err,
                         bool outIsTerminal, const std::filesystem::path& recordFile, StopSignals& stops)
{
    EntryTable table;
    PresetStore(options.presetFile.string()).LoadPreset(options.presetIndex, table);
    if (options.dryRun) return dryRun(table, options, out, err);
    const int frameCount = includedEntries(table);
    auto interrupted = [&](int framesSent) {
        err << kProgramName << ": interrupted after " << framesSent << " of " << frameCount << " frames\n";
        return kInterrupted;
    };
    // The preset may have taken long to read: a stop asked meanwhile opens
    // no port at all.
    if (stops.requested()) return interrupted(0);

    SerialLink link;
    link.SetPort(options.port);
    const std::string devicePath = devicePathForPort(options.port);
    try {
        link.SetConnected(true);
    } catch (const EComPort& failure) {
        err << explainOpenFailure(kProgramName, devicePath, failure, SerialLink::kDefaultLockDirectory);
        return kPortNotOpened;
    }
    stops.portTaken(link.descriptor(),
                    std::string(SerialLink::kDefaultLockDirectory) + "/" + lockFileName(findDeviceNode(devicePath).name));
    // A frame that a held-back line keeps from finishing is given up, so that
    // the program gives the port back itself, settings and all.
    link.whileWaiting = [&stops] {
        if (const auto since = stops.sinceRequest(); since && *since >= kFrameOnTheLine) throw WriteCutShort();
    };

    const std::string ioHint = ByteToHex(options.io);
    RunRecord record(recordFile, RunRecord::kCommandLineProgram, devicePath, ioHint, err, kProgramName);
    record.runStarted(options.section, options.presetFile);
    RunReport report(&out, err, outIsTerminal, frameCount, options.interFrameDelay);
    RunObserverList observers;
    observers.add(record);
    observers.add(report);
    TimedLink line(link);
    StoppablePause host(line, stops);

    ExitStatus status = kAllSent;
    try {
        switch (ProgrammingRun(table, ioHint, options.interFrameDelay, line, host, &observers)) {
        case RunOutcome::Completed:
            break;
        case RunOutcome::Refused:
            status = kEntryRefused;
            break;
        case RunOutcome::Stopped:
            status = kInterrupted;
            break;
        }
    } catch (const WriteCutShort&) {
        status = kInterrupted;  // told and recorded as the entry's failed write
    } catch (const EComPort&) {
        status = kWriteFailed;  // the report has told it, with its entry
    }
    report.finishLine();
    // The port first: the record and the messages that follow may wait.
    stops.portClosing();
    try {
        link.SetConnected(false);
    } catch (const EComPort& failure) {
        err << kProgramName << ": " << failure.what() << '\n';
    }
    if (status == kInterrupted) {
        record.interrupted();
        interrupted(report.framesSent());
    }
    return status;
}

}  // namespace tavrin::cli
