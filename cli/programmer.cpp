#include "cli/programmer.h"

#include "cli/console_port.h"
#include "cli/preset_check.h"
#include "cli/run_report.h"
#include "core/programming.h"
#include "link/open_failure.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "presets/preset_store.h"
#include "run/recorded_run.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <system_error>

namespace tavrin::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long a stop leaves the frame on the line to finish: a whole frame of
// 264 bytes takes 275 ms at 9600 bit/s, and the program ends well within
// StopSignals::kGrace after giving the port back itself.
constexpr std::chrono::milliseconds kFrameOnTheLine{500};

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

int includedEntries(const EntryRecords& rows)
{
    int count = 0;
    for (const DataEntry& row : rows) count += row.includeMark ? 1 : 0;
    return count;
}

// Why a run of options would send nothing, or "" when it has something to
// send. The preset store reads a file it cannot use as one without entries;
// here that is told, with the reason.
std::string nothingToSend(const ProgrammerOptions& options, const EntryRecords& rows)
{
    const PresetFileRead file = readPresetFile(options.presetFile);
    if (!file.document) return file.problem;
    if (!sectionInFile(*file.document, options.section)) return "no section " + options.section + " in " + file.path;
    if (includedEntries(rows) == 0) return "no entry included in section " + options.section + " of " + file.path;
    return {};
}

// "/dev/ttyUSB0 (FTDI FT232R USB UART)", or the device alone where it says
// nothing of itself.
std::string portShown(const std::string& port, const std::string& devicePath, const std::string& sysClassTty)
{
    // A /dev/serial/by-id link is described by the device it leads to now.
    const DeviceNode node = findDeviceNode(devicePath);
    const std::string description = describePort(node.error == 0 ? node.name : port, sysClassTty);
    return description.empty() ? devicePath : devicePath + " (" + description + ")";
}

std::string framesText(int count) { return std::to_string(count) + (count == 1 ? " frame" : " frames"); }

// The run's last line: what was done, where, from which preset.
void closingLine(std::ostream& out, const ProgrammerOptions& options, const std::string& what, const std::string& where,
                 double milliseconds)
{
    std::error_code error;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.*f s", options.dryRun ? 3 : 1, milliseconds / 1000.0);
    out << "IO " << options.io << ": " << what << " on " << where << " in " << seconds << " (" << options.section
        << " of " << std::filesystem::absolute(options.presetFile, error).string()
        << (options.dryRun ? ", dry run" : "") << ")\n"
        << std::flush;
}

ExitStatus dryRun(const EntryRecords& rows, const ProgrammerOptions& options, std::ostream& out, std::ostream& err,
                  const std::string& sysClassTty)
{
    const int frameCount = includedEntries(rows);
    RunReport report(nullptr, err, false, frameCount, options.interFrameDelay);
    FramePrinter printer(out);
    ProgrammingRun(rows, ioHintOf(options.io), options.interFrameDelay, printer, printer, &report);
    if (!options.quiet) {
        char total[64];
        std::snprintf(total, sizeof total, "total time: %.3f s\n", printer.totalMilliseconds() / 1000.0);
        out << total;
        // A refusal ends the run there: the frames before it would be sent.
        const std::string what =
            report.refused() ? std::to_string(report.framesSent()) + " of " + framesText(frameCount) + " would be sent"
                             : framesText(frameCount) + " would be sent";
        // The port a run would take by default, and would refuse there.
        const std::string device = devicePathForPort(options.port);
        std::string where = portShown(options.port, device, sysClassTty);
        if (!options.portGiven && !consoleDeviceOf(device, sysClassTty).empty())
            where += ", the system console, refused unless --port names it";
        closingLine(out, options, what, where, printer.totalMilliseconds());
    }
    out << std::flush;
    return report.refused() ? kEntryRefused : kAllSent;
}

}  // namespace

ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                         const std::filesystem::path& recordFile, StopSignals& stops, const PortContext& ports)
{
    const std::string& sysClassTty = ports.places.sysClassTty;
    // Where the name came from and what is there instead: a port remembered
    // from the window may be an adapter that is plugged in elsewhere now.
    auto portNotOpened = [&] {
        err << explainPortOrigin(kProgramName, ports.origin) << listPortsThere(kProgramName, ports.places);
        return kPortNotOpened;
    };
    EntryTable table;
    // A file refused here is told below, as the reason that nothing is sent.
    std::ostringstream notices;
    PresetStore(options.presetFile.string(), &notices).LoadPreset(options.presetIndex, table);
    const EntryRecords rows = table.records();
    if (const std::string why = nothingToSend(options, rows); !why.empty()) {
        err << kProgramName << ": nothing to send to IO " << options.io << ": " << why << '\n';
        return kNothingToSend;
    }
    if (options.dryRun) return dryRun(rows, options, out, err, sysClassTty);
    const int frameCount = includedEntries(rows);
    auto interrupted = [&](int framesSent) {
        err << kProgramName << ": interrupted after " << framesSent << " of " << frameCount << " frames\n";
        return kInterrupted;
    };
    // The preset may have taken long to read: a stop asked meanwhile opens
    // no port at all.
    if (stops.requested()) return interrupted(0);

    SerialLink link;
    link.SetPort(options.port);
    // A port taken by default is never the console: frames there would go
    // among the kernel's messages, with nothing on the screen to say so.
    if (!options.portGiven) {
        if (const std::string console = consoleDeviceOf(link.devicePath(), sysClassTty); !console.empty()) {
            err << kProgramName << ": " << link.devicePath() << " (" << options.port << ", taken by default) is the "
                << "system console listed in " << sysClassTty << "/console/active; name it with --port to use it\n";
            return portNotOpened();
        }
    }
    try {
        link.SetConnected(true);
    } catch (const EComPort& failure) {
        err << explainOpenFailure(kProgramName, link.devicePath(), failure, SerialLink::kDefaultLockDirectory);
        return portNotOpened();
    }
    stops.portTaken(link.descriptor(), std::string(SerialLink::kDefaultLockDirectory) + "/"
                                           + lockFileName(findDeviceNode(link.devicePath()).name));
    // A frame that a held-back line keeps from finishing is given up, so that
    // the program gives the port back itself, settings and all.
    link.whileWaiting = [&stops, &link] {
        if (const auto since = stops.sinceRequest(); since && *since >= kFrameOnTheLine) link.giveUpWrite();
    };

    RecordedRun run({RunRecord::kCommandLineProgram, kProgramName, recordFile, link.devicePath(), ioHintOf(options.io),
                     options.section, options.presetFile, options.interFrameDelay},
                    err);
    RunReport report(options.quiet ? nullptr : &out, err, outIsTerminal, frameCount, options.interFrameDelay);
    if (options.verbose) report.showFrameBytes();
    run.addObserver(report);
    TimedLink line(link);
    StoppablePause host(line, stops);

    ExitStatus status = kAllSent;
    RunOutcome outcome = RunOutcome::Completed;
    const Clock::time_point started = Clock::now();
    try {
        outcome = run.run(rows, line, host);
    } catch (const EComPort&) {
        status = kWriteFailed;  // the report has told it, with its entry
    }
    // A frame given up has been told and recorded as the entry's failed write.
    if (outcome == RunOutcome::Refused) status = kEntryRefused;
    if (outcome == RunOutcome::Stopped) status = kInterrupted;
    report.finishLine();
    // The port first: the record and the messages that follow may wait.
    stops.portClosing();
    try {
        link.SetConnected(false);
    } catch (const EComPort& failure) {
        err << kProgramName << ": " << failure.what() << '\n';
    }
    const std::chrono::duration<double, std::milli> took = Clock::now() - started;
    run.finish(outcome);
    if (status == kInterrupted) interrupted(report.framesSent());
    if (!options.quiet) {
        const std::string sent = report.framesSent() == frameCount
                                     ? framesText(frameCount) + " sent"
                                     : std::to_string(report.framesSent()) + " of " + framesText(frameCount) + " sent";
        closingLine(out, options, sent, portShown(options.port, link.devicePath(), sysClassTty), took.count());
    }
    return status;
}

}  // namespace tavrin::cli
