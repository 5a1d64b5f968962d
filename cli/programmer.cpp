#include "cli/programmer.h"

#include "cli/io_list.h"
#include "cli/port_opening.h"
#include "cli/preset_source.h"
#include "cli/run_line.h"
#include "cli/run_report.h"
#include "core/programming.h"
#include "link/open_failure.h"
#include "link/serial_link.h"
#include "platform/console_input.h"
#include "run/recorded_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace tavrin::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string seconds(double milliseconds, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f s", decimals, milliseconds / 1000.0);
    return text;
}

// What became of each IO of one unit, counted for its closing line.
struct Tally {
    int programmed = 0;
    int frames = 0;
    int skipped = 0;
    int refused = 0;
    int failed = 0;
    int interrupted = 0;
    int notReached = 0;
    ExitStatus status = kAllSent;

    // "30 of 32 programmed (96 frames), 2 skipped", the counts that are not 0.
    std::string text(std::size_t ioCount, const char* programmedWord) const
    {
        std::string result = std::to_string(programmed) + " of " + std::to_string(ioCount) + " " + programmedWord +
                             " (" + framesText(frames) + ")";
        const std::pair<int, const char*> others[] = {{skipped, "skipped"},
                                                      {refused, "refused"},
                                                      {failed, "failed"},
                                                      {interrupted, "interrupted"},
                                                      {notReached, "not reached"}};
        for (const auto& [count, word] : others)
            if (count > 0) result += ", " + std::to_string(count) + " " + word;
        return result;
    }
};

enum class Answer { Next, Quit, Stopped };

// Reads the answer to "next controller?" while watching for a stop.
Answer readAnswer(Stops& stops)
{
    std::string answer;
    switch (readAnswerLine(stops, answer)) {
    case AnswerEnd::Stopped: return Answer::Stopped;
    case AnswerEnd::InputEnded: return Answer::Quit;  // the end of the input, as q
    case AnswerEnd::Line: break;
    }
    const std::size_t first = answer.find_first_not_of(" \t\r");
    return first != std::string::npos && (answer[first] == 'q' || answer[first] == 'Q') ? Answer::Quit : Answer::Next;
}

class ProgrammerRun {
public:
    ProgrammerRun(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                  const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports)
        : m_options(options), m_out(out), m_err(err), m_outIsTerminal(outIsTerminal), m_recordFile(recordFile),
          m_stops(stops), m_ports(ports), m_source(options.presetFile),
          m_oneIo(options.ios.size() == 1 && !options.repeat),
          m_ioList((options.ios.size() == 1 ? "IO " : "IOs ") + ioListText(options.ios))
    {
        for (const int io : options.ios)
            m_plans.push_back(m_source.plan(io, options.sectionPerIo ? io : options.presetIndex));
    }

    ExitStatus run()
    {
        if (const std::optional<ExitStatus> nothing = nothingAtAll()) return *nothing;
        if (m_options.dryRun) return dryRun();
        // The preset may have taken long to read: a stop asked meanwhile
        // opens no port at all.
        if (m_stops.requested()) return interruptedBeforeAnyFrame();
        if (const std::optional<ExitStatus> failed = openPortForRun(m_link, m_options, m_err, m_stops, m_ports))
            return *failed;
        return units();
    }

private:
    // Where the sections come from, for the closing line.
    std::string sections() const
    {
        return (m_options.sectionPerIo ? std::string("IO<n>") : m_options.section) + " of " + m_source.file();
    }

    void ioLine(int io, const std::string& text)
    {
        if (m_options.quiet || m_oneIo) return;
        m_out << m_unitPrefix << "IO " << io << ": " << text << '\n' << std::flush;
    }

    // The one IO's last line: what was done, where, from which preset.
    void oneIoClosingLine(const std::string& what, const std::string& where, double milliseconds)
    {
        const IoPlan& plan = m_plans.front();
        m_out << "IO " << plan.io << ": " << what << " on " << where << " in "
              << seconds(milliseconds, m_options.dryRun ? 3 : 1) << " (" << plan.section << " of " << m_source.file()
              << (m_options.dryRun ? ", dry run" : "") << ")\n"
              << std::flush;
    }

    // "2 frames", or "1 of 2 frames" when not all of them.
    static std::string framesOf(int done, int all)
    {
        return done == all ? framesText(all) : std::to_string(done) + " of " + framesText(all);
    }

    // Not one IO has anything to send: nothing is opened.
    std::optional<ExitStatus> nothingAtAll()
    {
        if (std::any_of(m_plans.begin(), m_plans.end(), [](const IoPlan& p) { return p.nothingToSend.empty(); }))
            return std::nullopt;
        std::string why = m_oneIo ? m_plans.front().nothingToSend : m_source.unusable();
        if (why.empty()) {
            for (const IoPlan& plan : m_plans) ioLine(plan.io, "skipped: " + plan.nothingToSend);
            why = "none of their sections in " + m_source.file() + " includes an entry";
        }
        m_err << kProgramName << ": nothing to send to " << m_ioList << ": " << why << '\n';
        return kNothingToSend;
    }

    ExitStatus interruptedBeforeAnyFrame()
    {
        if (m_oneIo)
            m_err << kProgramName << ": interrupted after 0 of " << m_plans.front().frameCount << " frames\n";
        else
            m_err << kProgramName << ": interrupted before the first frame\n";
        return kInterrupted;
    }

    // The same walk over the IOs as a run's, each frame printed as hex and
    // its time added up instead of waited for.
    ExitStatus dryRun()
    {
        FramePrinter printer(m_out);
        RunReport report(nullptr, m_err, false, 0, m_options.interFrameDelay);
        Tally tally;
        bool ended = false;
        for (const IoPlan& plan : m_plans) {
            if (ended) {
                ++tally.notReached;
                ioLine(plan.io, "not reached");
            } else if (!plan.nothingToSend.empty()) {
                skip(plan, tally);
            } else {
                report.nextIo(m_oneIo ? 0 : plan.io, plan.frameCount);
                ProgrammingRun(plan.rows, ioHintOf(plan.io), m_options.interFrameDelay, printer, printer, &report);
                tally.frames += report.framesSent();
                if (report.refused()) {
                    refuse(plan, report, tally, "would be sent");
                    ended = !m_options.keepGoing;
                } else {
                    ++tally.programmed;
                    ioLine(plan.io, "would be programmed: " + framesText(plan.frameCount));
                }
            }
        }
        if (!m_options.quiet) {
            const std::string where = portOfDryRun(m_options, m_ports.places.sysClassTty);
            m_out << "total time: " << seconds(printer.totalMilliseconds(), 3) << '\n';
            if (m_oneIo)
                // A refusal ends the run there: the frames before it would be sent.
                oneIoClosingLine(framesOf(report.framesSent(), m_plans.front().frameCount) + " would be sent", where,
                                 printer.totalMilliseconds());
            else
                m_out << m_ioList << ": " << tally.text(m_plans.size(), "would be programmed") << " on " << where
                      << " in " << seconds(printer.totalMilliseconds(), 3) << " (" << sections() << ", dry run)\n";
        }
        m_out << std::flush;
        return tally.status;
    }

    void skip(const IoPlan& plan, Tally& tally)
    {
        ++tally.skipped;
        tally.status = worseStatus(tally.status, kNothingToSend);
        ioLine(plan.io, "skipped: " + plan.nothingToSend);
    }

    void refuse(const IoPlan& plan, const RunReport& report, Tally& tally, const char* sentWord)
    {
        ++tally.refused;
        tally.status = worseStatus(tally.status, kEntryRefused);
        ioLine(plan.io, "refused: entry " + std::to_string(report.failedEntry()) + ", " +
                            std::to_string(report.framesSent()) + " of " + framesText(plan.frameCount) + " " +
                            sentWord);
    }

    // Unit after unit until the last is done, the user stops, or one ends
    // the run; the port is closed before the record of the last unit ends.
    ExitStatus units()
    {
        const std::string runId = RunRecord::newRunId();
        const Clock::time_point started = Clock::now();
        ExitStatus status = kAllSent;
        int unit = 1;
        int wholeUnits = 0;
        // The record of the unit in progress: its lines reach the disk as the
        // next controller is asked for, or once the port is given back.
        std::optional<RecordedRun> record;
        std::optional<RunReport> report;
        RunOutcome last = RunOutcome::Completed;
        for (;; ++unit) {
            if (m_options.repeat) m_unitPrefix = "unit " + std::to_string(unit) + ": ";
            record.emplace(RunRequest{RunRecord::kCommandLineProgram, kProgramName, m_recordFile, m_link.devicePath(),
                                      ioHintOf(m_plans.front().io), m_plans.front().section, m_options.presetFile,
                                      m_options.interFrameDelay, runId, m_options.repeat ? unit : 0},
                           m_err);
            // Several IOs tell one line each; their frames' progress is for
            // a terminal, or asked for.
            const bool progress = !m_options.quiet && (m_oneIo || m_outIsTerminal || m_options.verbose);
            report.emplace(progress ? &m_out : nullptr, m_err, m_outIsTerminal, 0, m_options.interFrameDelay);
            if (m_options.verbose) report->showFrameBytes();
            record->addObserver(*report);
            const Tally tally = programUnit(*record, *report, last);
            status = worseStatus(status, tally.status);
            wholeUnits += tally.status == kAllSent ? 1 : 0;
            const bool runEnds = tally.status == kInterrupted || tally.status == kWriteFailed ||
                                 (tally.status == kEntryRefused && !m_options.keepGoing);
            if (!m_options.repeat || runEnds) break;
            record->finish(last);
            record.reset();
            m_err << kProgramName << ": unit " << unit << " done; connect the next controller and press Enter "
                  << "(q to stop): " << std::flush;
            const Answer answer = readAnswer(m_stops);
            if (answer == Answer::Next) continue;
            m_err << '\n';
            if (answer == Answer::Stopped) {
                m_err << kProgramName << ": interrupted before unit " << unit + 1 << '\n';
                status = worseStatus(status, kInterrupted);
            }
            break;
        }
        closePort();
        const std::chrono::duration<double, std::milli> took = Clock::now() - started;
        if (record) record->finish(last);
        const auto where = [this] {
            return portShown(m_options.port, m_link.devicePath(), m_ports.places.sysClassTty);
        };
        if (m_oneIo) {
            const int sent = report->framesSent();
            const int frameCount = m_plans.front().frameCount;
            if (status == kInterrupted)
                m_err << kProgramName << ": interrupted after " << sent << " of " << frameCount << " frames\n";
            if (!m_options.quiet) oneIoClosingLine(framesOf(sent, frameCount) + " sent", where(), took.count());
        }
        if (m_options.repeat && !m_options.quiet) {
            m_out << "run " << runId << ": " << unit << (unit == 1 ? " unit" : " units") << " on " << where() << " in "
                  << seconds(took.count(), 1) << ", " << wholeUnits << " with every IO programmed (" << sections()
                  << ")\n"
                  << std::flush;
        }
        return status;
    }

    // Every IO of one controller.
    Tally programUnit(RecordedRun& record, RunReport& report, RunOutcome& last)
    {
        TimedLink line(m_link);
        StoppablePause host(line, m_stops);
        Tally tally;
        last = RunOutcome::Completed;
        bool ended = false;
        const Clock::time_point started = Clock::now();
        for (const IoPlan& plan : m_plans) {
            if (ended) {
                ++tally.notReached;
                ioLine(plan.io, "not reached");
                continue;
            }
            if (!plan.nothingToSend.empty()) {
                skip(plan, tally);
                continue;
            }
            // A stop that came after the last frame of the IO before ends
            // the run here, before this one's first. One IO's run asks for
            // itself, and is recorded as begun and interrupted.
            if (!m_oneIo && m_stops.requested()) {
                last = RunOutcome::Stopped;
                ended = true;
                ++tally.notReached;
                tally.status = worseStatus(tally.status, kInterrupted);
                ioLine(plan.io, "not reached");
                continue;
            }
            report.nextIo(m_oneIo ? 0 : plan.io, plan.frameCount);
            bool writeFailed = false;
            try {
                last = record.runIo(ioHintOf(plan.io), plan.section, plan.rows, line, host);
            } catch (const EComPort& failure) {
                writeFailed = true;  // the report has told it, with its entry; here what it means
                m_err << explainWriteFailure(kProgramName, m_link.devicePath(), failure) << std::flush;
            }
            // A frame given up has been told and recorded as the entry's failed write.
            report.finishLine();
            tally.frames += report.framesSent();
            const std::string sent =
                std::to_string(report.framesSent()) + " of " + framesText(plan.frameCount) + " sent";
            if (writeFailed) {
                ++tally.failed;
                tally.status = worseStatus(tally.status, kWriteFailed);
                ioLine(plan.io, "failed: entry " + std::to_string(report.failedEntry()) + ", " + sent);
                ended = true;
            } else if (last == RunOutcome::Refused) {
                refuse(plan, report, tally, "sent");
                ended = !m_options.keepGoing;
            } else if (last == RunOutcome::Stopped) {
                ++tally.interrupted;
                tally.status = worseStatus(tally.status, kInterrupted);
                ioLine(plan.io, "interrupted: " + sent);
                ended = true;
            } else {
                ++tally.programmed;
                ioLine(plan.io, "programmed: " + framesText(plan.frameCount));
            }
        }
        // One IO tells its end once the port is given back.
        if (m_oneIo) return tally;
        const std::chrono::duration<double, std::milli> took = Clock::now() - started;
        if (tally.status == kInterrupted)
            m_err << kProgramName << ": interrupted after " << tally.frames << " frames\n";
        if (!m_options.quiet)
            m_out << m_unitPrefix << m_ioList << ": " << tally.text(m_plans.size(), "programmed") << " on "
                  << portShown(m_options.port, m_link.devicePath(), m_ports.places.sysClassTty) << " in "
                  << seconds(took.count(), 1) << " (run " << record.runId() << ", " << sections() << ")\n"
                  << std::flush;
        return tally;
    }

    // The port first: the record and the messages that follow may wait.
    void closePort()
    {
        m_stops.setGiveBack({});
        try {
            m_link.SetConnected(false);
        } catch (const EComPort& failure) {
            m_err << kProgramName << ": " << failure.what() << '\n';
        }
    }

    const ProgrammerOptions& m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_outIsTerminal;
    const std::filesystem::path& m_recordFile;
    Stops& m_stops;
    const PortContext& m_ports;
    PresetSource m_source;
    bool m_oneIo;          // one IO without --repeat
    std::string m_ioList;  // "IOs 1-4,7", "IO 5"
    std::vector<IoPlan> m_plans;
    SerialLink m_link;
    std::string m_unitPrefix;
};

}  // namespace

ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                         const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports)
{
    return ProgrammerRun(options, out, err, outIsTerminal, recordFile, stops, ports).run();
}

}  // namespace tavrin::cli
