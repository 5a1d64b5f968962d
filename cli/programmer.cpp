#include "cli/programmer.h"

#include "cli/run_report.h"
#include "core/programming.h"
#include "link/open_failure.h"
#include "link/serial_link.h"
#include "presets/preset_store.h"
#include "record/run_record.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

namespace tavrin::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Leaves the run from inside a pause, past everything the run would still do.
struct RunInterrupted {};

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
// the two takes nothing from the spacing. A stop signal ends it early; the
// signals are blocked, so one that comes during a write waits here.
class InterruptiblePause final : public RunHost {
public:
    InterruptiblePause(const TimedLink& link, const sigset_t& stopSignals) : m_link(link), m_stopSignals(stopSignals)
    {
    }
    void Pause(int milliseconds) override
    {
        const Clock::time_point deadline = m_link.handedOver().value_or(Clock::now())
                                           + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec wait{static_cast<time_t>(seconds.count()),
                                static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
            if (::sigtimedwait(&m_stopSignals, nullptr, &wait) > 0) throw RunInterrupted{};
            if (Clock::now() >= deadline) return;
        }
    }
    // The report has told the refusal already, with its entry.
    void ShowMessage(const std::string& /*text*/) override {}

private:
    const TimedLink& m_link;
    sigset_t m_stopSignals;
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

sigset_t blockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err,
                         bool outIsTerminal, const std::filesystem::path& recordFile, const sigset_t& stopSignals)
{
    EntryTable table;
    PresetStore(options.presetFile.string()).LoadPreset(options.presetIndex, table);
    if (options.dryRun) return dryRun(table, options, out, err);

    SerialLink link;
    link.SetPort(options.port);
    const std::string devicePath = devicePathForPort(options.port);
    try {
        link.SetConnected(true);
    } catch (const EComPort& failure) {
        err << explainOpenFailure(kProgramName, devicePath, failure, SerialLink::kDefaultLockDirectory);
        return kPortNotOpened;
    }

    const std::string ioHint = ByteToHex(options.io);
    RunRecord record(recordFile, RunRecord::kCommandLineProgram, devicePath, ioHint, err, kProgramName);
    record.runStarted(options.section, options.presetFile);
    RunReport report(&out, err, outIsTerminal, includedEntries(table), options.interFrameDelay);
    RunObserverList observers;
    observers.add(record);
    observers.add(report);
    TimedLink line(link);
    InterruptiblePause host(line, stopSignals);

    ExitStatus status = kAllSent;
    try {
        ProgrammingRun(table, ioHint, options.interFrameDelay, line, host, &observers);
        if (report.refused()) status = kEntryRefused;
    } catch (const RunInterrupted&) {
        record.interrupted();
        report.finishLine();
        err << kProgramName << ": interrupted after " << report.framesSent() << " of " << includedEntries(table)
            << " frames\n";
        status = kInterrupted;
    } catch (const EComPort&) {
        status = kWriteFailed;  // the report has told it, with its entry
    }
    report.finishLine();
    try {
        link.SetConnected(false);
    } catch (const EComPort& failure) {
        err << kProgramName << ": " << failure.what() << '\n';
    }
    return status;
}

}  // namespace tavrin::cli
