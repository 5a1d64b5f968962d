#include "cli/programmer.h"

#include "cli/controller_run.h"
#include "cli/port_opening.h"
#include "cli/preset_source.h"
#include "cli/run_line.h"
#include "cli/run_report.h"
#include "core/programming.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "run/recorded_run.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace tavrin::cli {
namespace {

using Clock = std::chrono::steady_clock;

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
        closingLine(out, options, what, portOfDryRun(options, sysClassTty), printer.totalMilliseconds());
    }
    out << std::flush;
    return report.refused() ? kEntryRefused : kAllSent;
}

// One IO, once: the run as it has always been, message for message.
ExitStatus runOneIo(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                    const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports)
{
    const IoPlan plan = PresetSource(options.presetFile).plan(options.io, options.presetIndex);
    if (!plan.nothingToSend.empty()) {
        err << kProgramName << ": nothing to send to IO " << options.io << ": " << plan.nothingToSend << '\n';
        return kNothingToSend;
    }
    const EntryRecords& rows = plan.rows;
    if (options.dryRun) return dryRun(rows, options, out, err, ports.places.sysClassTty);
    const int frameCount = plan.frameCount;
    auto interrupted = [&](int framesSent) {
        err << kProgramName << ": interrupted after " << framesSent << " of " << frameCount << " frames\n";
        return kInterrupted;
    };
    // The preset may have taken long to read: a stop asked meanwhile opens
    // no port at all.
    if (stops.requested()) return interrupted(0);

    SerialLink link;
    if (const std::optional<ExitStatus> failed = openPortForRun(link, options, err, stops, ports)) return *failed;

    RecordedRun run({RunRecord::kCommandLineProgram, kProgramName, recordFile, link.devicePath(), ioHintOf(options.io),
                     options.section, options.presetFile, options.interFrameDelay, {}, 0},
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
    stops.setGiveBack({});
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
        closingLine(out, options, sent, portShown(options.port, link.devicePath(), ports.places.sysClassTty),
                    took.count());
    }
    return status;
}

}  // namespace

ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                         const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports)
{
    if (options.ios.size() <= 1 && !options.repeat)
        return runOneIo(options, out, err, outIsTerminal, recordFile, stops, ports);
    return runController(options, out, err, outIsTerminal, recordFile, stops, ports);
}

}  // namespace tavrin::cli
