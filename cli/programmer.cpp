#include "cli/programmer.h"

#include "cli/io_list.h"
#include "cli/io_results.h"
#include "cli/json_lines.h"
#include "cli/port_opening.h"
#include "cli/preset_check.h"
#include "cli/preset_source.h"
#include "cli/progress_line.h"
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

// What became of the IOs of one unit, counted for its closing line.
struct Tally {
    int programmed = 0;
    int frames = 0;
    int skipped = 0;
    int refused = 0;
    int failed = 0;
    int interrupted = 0;
    int notReached = 0;
    ExitStatus status = kAllSent;

    void add(const IoResult& result)
    {
        frames += result.framesSent;
        switch (result.end) {
        case IoEnd::Programmed: ++programmed; break;
        case IoEnd::Skipped:
            ++skipped;
            status = worseStatus(status, kNothingToSend);
            break;
        case IoEnd::Refused:
            ++refused;
            status = worseStatus(status, kEntryRefused);
            break;
        case IoEnd::Failed:
            ++failed;
            status = worseStatus(status, kWriteFailed);
            break;
        case IoEnd::Interrupted:
            ++interrupted;
            status = worseStatus(status, kInterrupted);
            break;
        case IoEnd::NotReached: ++notReached; break;
        }
    }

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

// "units 3, 7", "unit 3".
std::string unitsText(const std::vector<int>& units)
{
    std::string text = units.size() == 1 ? "unit " : "units ";
    for (std::size_t i = 0; i < units.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(units[i]);
    return text;
}

// The bytes of each frame that the plan's IO is to send: its included
// entries up to the first a run refuses.
std::vector<std::size_t> plannedFrameBytes(const IoPlan& plan)
{
    std::vector<std::size_t> bytes;
    if (!plan.nothingToSend.empty()) return bytes;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry& entry = plan.rows[static_cast<std::size_t>(n - 1)];
        if (!entry.includeMark) continue;
        if (entryRefusal(n, entry)) break;
        bytes.push_back(HexStrToBytes(ProgrammingFrameText(ioHintOf(plan.io), n, entry, false)).size());
    }
    return bytes;
}

class ProgrammerRun {
public:
    ProgrammerRun(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, const Console& console,
                  const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports)
        : m_options(options), m_human(options.json ? err : out), m_err(err), m_console(console),
          m_recordFile(recordFile), m_stops(stops), m_ports(ports), m_source(options.presetFile),
          m_oneIo(options.ios.size() == 1 && !options.repeat),
          m_ioList((options.ios.size() == 1 ? "IO " : "IOs ") + ioListText(options.ios)),
          m_runId(RunRecord::newRunId()), m_started(Clock::now())
    {
        for (const int io : options.ios)
            m_plans.push_back(m_source.plan(io, options.sectionPerIo ? io : options.presetIndex));
        if (options.json) m_json.emplace(out, m_runId, options.verbose || options.dryRun, options.dryRun);
    }

    ExitStatus run()
    {
        if (m_json) m_json->run(facts());
        if (const std::optional<ExitStatus> nothing = nothingAtAll()) return notStarted(*nothing, "nothing to send");
        if (const std::optional<ExitStatus> refused = checkFirst()) return notStarted(*refused, "check");
        if (m_options.dryRun) return dryRun();
        // The preset may have taken long to read: a stop asked meanwhile
        // opens no port at all.
        if (m_stops.requested()) return notStarted(interruptedBeforeAnyFrame(), "interrupted");
        if (const std::optional<ExitStatus> failed = openPortForRun(m_link, m_options, m_err, m_stops, m_ports))
            return notStarted(*failed, *failed == kInterrupted ? "interrupted" : "port not opened");
        return units();
    }

private:
    // Where the sections come from, for the closing line.
    std::string sections() const
    {
        return (m_options.sectionPerIo ? std::string("IO<n>") : m_options.section) + " of " + m_source.file();
    }

    RunFacts facts() const
    {
        RunFacts facts;
        facts.port = m_options.port;
        facts.device = devicePathForPort(m_options.port);
        facts.portDescription = portDescription(m_options.port, facts.device, m_ports.places.sysClassTty);
        facts.presetFile = m_source.file();
        facts.section = m_options.sectionPerIo ? "IO<n>" : m_options.section;
        facts.sectionPerIo = m_options.sectionPerIo;
        facts.ios = m_options.ios;
        facts.interFrameDelay = m_options.interFrameDelay;
        facts.dryRun = m_options.dryRun;
        facts.repeat = m_options.repeat;
        facts.keepGoing = m_options.keepGoing;
        return facts;
    }

    double millisecondsSinceStart() const
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - m_started).count();
    }

    ExitStatus notStarted(ExitStatus status, const char* why)
    {
        if (m_json) {
            RunEnd end;
            end.status = status;
            end.started = false;
            end.why = why;
            end.dryRun = m_options.dryRun;
            end.seconds = millisecondsSinceStart() / 1000;
            m_json->end(end);
        }
        return status;
    }

    // A line for the person at the terminal, the live line taken off the
    // screen for it and put back after it.
    void say(const std::string& line)
    {
        if (m_liveLine) m_liveLine->clear();
        m_human << line << '\n' << std::flush;
        if (m_liveLine) m_liveLine->show();
    }

    void ioLine(int io, const std::string& text)
    {
        if (m_options.quiet || m_oneIo) return;
        say(m_unitPrefix + "IO " + std::to_string(io) + ": " + text);
    }

    // What became of an IO: told on its line, in the record and as JSON.
    void tell(const IoResult& result, RecordedRun* record)
    {
        ioLine(result.io, ioResultText(result, m_options.dryRun));
        if (record && !m_oneIo) record->ioResult(ioHintOf(result.io), ioResultText(result));
        if (m_json) m_json->io(m_unit, result);
    }

    // The one IO's last line: what was done, where, from which preset.
    void oneIoClosingLine(const std::string& what, const std::string& where, double milliseconds)
    {
        const IoPlan& plan = m_plans.front();
        m_human << "IO " << plan.io << ": " << what << (where.empty() ? "" : " on " + where) << " in "
                << seconds(milliseconds, m_options.dryRun ? 3 : 1) << " (" << plan.section << " of " << m_source.file()
                << (m_options.dryRun ? ", dry run" : "") << ")\n"
                << std::flush;
    }

    // "2 frames", or "1 of 2 frames" when not all of them.
    static std::string framesOf(int done, int all)
    {
        return done == all ? framesText(all) : std::to_string(done) + " of " + framesText(all);
    }

    static IoResult resultOf(const IoPlan& plan, IoEnd end)
    {
        IoResult result;
        result.io = plan.io;
        result.section = plan.section;
        result.end = end;
        result.frameCount = plan.frameCount;
        if (end == IoEnd::Skipped) {
            result.message = plan.nothingToSend;
            result.gloss = plan.inBrief;
        }
        return result;
    }

    // The refusal of entry in plan, its text and gloss apart.
    static void addRefusal(IoResult& result, const IoPlan& plan, int entry)
    {
        result.entry = entry;
        if (entry < 1 || entry > EntryTable::kEntryCount) return;
        if (const std::optional<Refusal> refusal =
                entryRefusal(entry, plan.rows[static_cast<std::size_t>(entry - 1)])) {
            result.message = refusal->message;
            result.gloss = std::string(refusalGloss(refusal->reason));
        }
    }

    // Not one IO has anything to send: nothing is opened.
    std::optional<ExitStatus> nothingAtAll()
    {
        if (std::any_of(m_plans.begin(), m_plans.end(), [](const IoPlan& p) { return p.nothingToSend.empty(); }))
            return std::nullopt;
        std::string why = m_oneIo ? m_plans.front().nothingToSend : m_source.unusable();
        if (why.empty()) {
            for (const IoPlan& plan : m_plans) tell(resultOf(plan, IoEnd::Skipped), nullptr);
            why = "none of their sections in " + m_source.file() + " includes an entry";
        }
        m_err << kProgramName << ": nothing to send to " << m_ioList << ": " << why << '\n';
        return kNothingToSend;
    }

    // Before a run of several IOs or units, every planned section is checked
    // as --check checks it: a preset that a run refuses or skips is the same
    // for every controller, so it is told before the first, and the run does
    // not start (unless --keep-going), rather than send the others and let a
    // controller that is not programmed go down the line.
    std::optional<ExitStatus> checkFirst()
    {
        if (m_oneIo) return std::nullopt;
        std::vector<IoResult> wouldNot;
        for (const IoPlan& plan : m_plans) {
            if (!plan.nothingToSend.empty()) {
                wouldNot.push_back(resultOf(plan, IoEnd::Skipped));
            } else if (const std::optional<RefusedEntry> refused = firstRefusal(plan.rows)) {
                IoResult result = resultOf(plan, IoEnd::Refused);
                result.framesSent = refused->framesBefore;
                result.entry = refused->entry;
                result.message = refused->refusal.message;
                result.gloss = std::string(refusalGloss(refused->refusal.reason));
                wouldNot.push_back(result);
            }
        }
        if (wouldNot.empty() || m_options.keepGoing) return std::nullopt;
        ExitStatus status = kAllSent;
        for (const IoResult& result : wouldNot) {
            m_err << kProgramName << ": IO " << result.io << " would be ";
            if (result.end == IoEnd::Refused) {
                m_err << "refused: section " << result.section << ", entry " << result.entry << ": " << result.message
                      << " (" << result.gloss << ")\n";
                status = worseStatus(status, kEntryRefused);
            } else {
                m_err << "skipped: " << result.message << '\n';
                status = worseStatus(status, kNothingToSend);
            }
            if (m_json) m_json->check(result);
        }
        m_err << kProgramName << ": " << (m_options.dryRun ? "a run would not start: " : "not started: ")
              << wouldNot.size() << " of " << m_plans.size() << (m_plans.size() == 1 ? " IO" : " IOs")
              << " would not be programmed (--keep-going programs the others; --check tells what the file holds)\n";
        return status;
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
    // its time added up instead of waited for; then whether a run would
    // start on its port, with the status it would end with.
    ExitStatus dryRun()
    {
        FramePrinter printer(m_options.json ? nullptr : &m_human);
        RunReport report(nullptr, m_err, false, 0, m_options.interFrameDelay);
        RunObserverList observers;
        observers.add(report);
        if (m_json) observers.add(*m_json);
        Tally tally;
        bool ended = false;
        for (const IoPlan& plan : m_plans) {
            IoResult result;
            if (ended) {
                result = resultOf(plan, IoEnd::NotReached);
            } else if (!plan.nothingToSend.empty()) {
                result = resultOf(plan, IoEnd::Skipped);
            } else {
                report.nextIo(m_oneIo ? 0 : plan.io, plan.frameCount);
                if (m_json) m_json->beginIo(0, plan.io);
                ProgrammingRun(plan.rows, ioHintOf(plan.io), m_options.interFrameDelay, printer, printer, &observers);
                if (report.refused()) {
                    result = resultOf(plan, IoEnd::Refused);
                    addRefusal(result, plan, report.failedEntry());
                    ended = !m_options.keepGoing;
                } else {
                    result = resultOf(plan, IoEnd::Programmed);
                }
                result.framesSent = report.framesSent();
            }
            tally.add(result);
            tell(result, nullptr);
        }
        const std::string refusal = consoleRefusal(m_options, m_ports.places.sysClassTty);
        if (!m_options.quiet) {
            // A port that a run would refuse is not where the frames would go.
            const std::string where = refusal.empty() ? portShown(m_options.port, devicePathForPort(m_options.port),
                                                                  m_ports.places.sysClassTty)
                                                      : std::string();
            m_human << "total time: " << seconds(printer.totalMilliseconds(), 3) << '\n';
            if (m_oneIo)
                // A refusal ends the run there: the frames before it would be sent.
                oneIoClosingLine(framesOf(report.framesSent(), m_plans.front().frameCount) + " would be sent", where,
                                 printer.totalMilliseconds());
            else
                m_human << m_ioList << ": " << tally.text(m_plans.size(), "would be programmed")
                        << (where.empty() ? "" : " on " + where) << " in " << seconds(printer.totalMilliseconds(), 3)
                        << " (" << sections() << ", dry run)\n";
        }
        m_human << std::flush;
        ExitStatus status = tally.status;
        if (!refusal.empty()) {
            m_err << kProgramName << ": a run would not start: " << refusal << '\n';
            status = kPortNotOpened;
        }
        if (m_json) {
            RunEnd end;
            end.status = status;
            end.started = refusal.empty();
            end.why = refusal.empty() ? "" : "console";
            end.dryRun = true;
            end.iosProgrammed = tally.programmed;
            end.framesSent = tally.frames;
            end.seconds = printer.totalMilliseconds() / 1000;
            m_json->end(end);
        }
        return status;
    }

    // Whether the run is to end before its next frame: a stop, or under
    // --json a reader of the results that has gone, which a run treats alike.
    bool outputGone() const { return m_json && (m_json->failed() || (m_console.outGone && m_console.outGone())); }
    bool stopAsked() const { return m_stops.requested() || outputGone(); }
    // Why a run that was not stopped by a signal ended as one.
    void tellIfOutputClosed()
    {
        if (m_outputClosed || m_stops.requested() || !outputGone()) return;
        m_outputClosed = true;
        m_err << kProgramName << ": standard output was closed: the run stops as for Ctrl+C\n";
    }

    // Unit after unit until the last is done, the user stops, or one ends
    // the run; the port is closed before the record of the last unit ends.
    ExitStatus units()
    {
        ExitStatus status = kAllSent;
        int unit = 1;
        int wholeUnits = 0;
        int iosProgrammed = 0;
        int framesSent = 0;
        std::vector<int> notProgrammed;
        const std::uintmax_t recordBytes = recordBytesSet();
        // The record of the unit in progress: its lines reach the disk as the
        // next controller is asked for, or once the port is given back.
        std::optional<RecordedRun> record;
        std::optional<RunReport> report;
        std::optional<ProgressLine> liveLine;
        RunOutcome last = RunOutcome::Completed;
        for (;; ++unit) {
            if (m_options.repeat) {
                m_unit = unit;
                m_unitPrefix = "unit " + std::to_string(unit) + ": ";
            }
            record.emplace(RunRequest{RunRecord::kCommandLineProgram, kProgramName, m_recordFile, m_link.devicePath(),
                                      ioHintOf(m_plans.front().io), m_plans.front().section, m_options.presetFile,
                                      m_options.interFrameDelay, m_runId, m_options.repeat ? unit : 0, recordBytes},
                           m_err);
            // One IO shows its frames' progress as it always has; several
            // IOs one live line on a terminal, or each frame when asked.
            const bool human = !m_options.quiet && !m_options.json;
            const bool live = human && !m_oneIo && m_console.outIsTerminal && !m_options.verbose;
            const bool progress = human && (m_oneIo || m_options.verbose);
            report.emplace(progress ? &m_human : nullptr, m_err, m_console.outIsTerminal, 0, m_options.interFrameDelay);
            if (m_options.verbose) report->showFrameBytes();
            record->addObserver(*report);
            if (live) {
                liveLine.emplace(m_human, m_options.interFrameDelay);
                std::vector<std::vector<std::size_t>> frames;
                for (const IoPlan& plan : m_plans) frames.push_back(plannedFrameBytes(plan));
                liveLine->beginUnit(m_unitPrefix, frames);
                m_liveLine = &*liveLine;
                report->setLiveLine(m_liveLine);
                record->addObserver(*liveLine);
            }
            if (m_json) record->addObserver(*m_json);
            const UnitOutcome outcome = programUnit(*record, *report, last);
            const std::vector<IoResult>& results = outcome.results;
            const Tally& tally = outcome.tally;
            status = worseStatus(status, tally.status);
            iosProgrammed += tally.programmed;
            framesSent += tally.frames;
            const bool programmed = tally.status == kAllSent;
            wholeUnits += programmed ? 1 : 0;
            if (!programmed) notProgrammed.push_back(unit);
            if (m_options.repeat) verdict(*record, results);
            const bool runEnds = tally.status == kInterrupted || tally.status == kWriteFailed ||
                                 (tally.status == kEntryRefused && !m_options.keepGoing);
            if (!m_options.repeat || runEnds) break;
            record->finish(last);
            record.reset();
            if (programmed)
                m_err << kProgramName << ": unit " << unit << " done; connect the next controller and press Enter ";
            else
                m_err << kProgramName << ": unit " << unit
                      << " NOT programmed: set it aside, connect the next controller and press Enter ";
            m_err << "(q to stop): " << std::flush;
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
        const std::chrono::duration<double, std::milli> took = Clock::now() - m_started;
        if (record) record->finish(last);
        const auto where = [this] {
            return portShown(m_options.port, m_link.devicePath(), m_ports.places.sysClassTty);
        };
        if (m_oneIo) {
            const int sent = report->framesSent();
            const int frameCount = m_plans.front().frameCount;
            if (status == kInterrupted) {
                tellIfOutputClosed();
                m_err << kProgramName << ": interrupted after " << sent << " of " << frameCount << " frames\n";
            }
            if (!m_options.quiet) oneIoClosingLine(framesOf(sent, frameCount) + " sent", where(), took.count());
        }
        if (m_options.repeat && !m_options.quiet) {
            m_human << "run " << m_runId << ": " << unit << (unit == 1 ? " unit" : " units") << " on " << where()
                    << " in " << seconds(took.count(), 1) << ", " << wholeUnits << " with every IO programmed";
            if (!notProgrammed.empty()) m_human << ", " << unitsText(notProgrammed) << " not programmed";
            m_human << " (" << sections() << ")\n" << std::flush;
        }
        if (m_json) {
            RunEnd end;
            end.status = status;
            end.why = status != kInterrupted ? "" : m_outputClosed ? "output closed" : "interrupted";
            end.units = m_options.repeat ? unit : 0;
            end.unitsNotProgrammed = m_options.repeat ? notProgrammed : std::vector<int>();
            end.iosProgrammed = iosProgrammed;
            end.framesSent = framesSent;
            end.seconds = took.count() / 1000;
            m_json->end(end);
        }
        return status;
    }

    // The unit's verdict, where the person at the bench cannot miss it: its
    // own line, and the terminal's bell for one that is not programmed.
    void verdict(RecordedRun& record, const std::vector<IoResult>& results)
    {
        const std::string text = verdictText(results);
        record.unitVerdict(text);
        if (m_json) m_json->unit(m_unit, results);
        if (!m_options.quiet) say(m_unitPrefix + text);
        if (!unitProgrammed(results) && m_console.errIsTerminal) m_err << '\a' << std::flush;
    }

    // What became of the IOs of one controller, and the unit's status.
    struct UnitOutcome {
        std::vector<IoResult> results;
        Tally tally;
    };

    // Every IO of one controller.
    UnitOutcome programUnit(RecordedRun& record, RunReport& report, RunOutcome& last)
    {
        TimedLink line(m_link);
        std::function<bool()> alsoStop;
        if (m_json) alsoStop = [this] { return outputGone(); };
        StoppablePause host(line, m_stops, alsoStop);
        std::vector<IoResult> results;
        last = RunOutcome::Completed;
        bool ended = false;
        bool stoppedBetweenIos = false;
        const Clock::time_point started = Clock::now();
        for (std::size_t position = 0; position < m_plans.size(); ++position) {
            const IoPlan& plan = m_plans[position];
            if (ended) {
                results.push_back(resultOf(plan, IoEnd::NotReached));
                tell(results.back(), &record);
                continue;
            }
            if (!plan.nothingToSend.empty()) {
                results.push_back(resultOf(plan, IoEnd::Skipped));
                tell(results.back(), &record);
                continue;
            }
            // A stop that came after the last frame of the IO before ends
            // the run here, before this one's first. One IO's run asks for
            // itself, and is recorded as begun and interrupted.
            if (!m_oneIo && stopAsked()) {
                last = RunOutcome::Stopped;
                ended = true;
                results.push_back(resultOf(plan, IoEnd::NotReached));
                stoppedBetweenIos = true;
                tell(results.back(), &record);
                continue;
            }
            report.nextIo(m_oneIo ? 0 : plan.io, plan.frameCount);
            if (m_liveLine) m_liveLine->beginIo(position);
            if (m_json) m_json->beginIo(m_unit, plan.io);
            bool writeFailed = false;
            std::string failure;
            try {
                last = record.runIo(ioHintOf(plan.io), plan.section, plan.rows, line, host);
            } catch (const EComPort& error) {
                writeFailed = true;  // the report has told it, with its entry; here what it means
                failure = error.what();
                if (m_liveLine) m_liveLine->clear();
                m_err << explainWriteFailure(kProgramName, m_link.devicePath(), error) << std::flush;
            }
            // A frame given up has been told and recorded as the entry's failed write.
            report.finishLine();
            IoResult result = resultOf(plan, IoEnd::Programmed);
            result.framesSent = report.framesSent();
            if (writeFailed) {
                result.end = IoEnd::Failed;
                result.entry = report.failedEntry();
                result.message = failure;
                ended = true;
            } else if (last == RunOutcome::Refused) {
                result.end = IoEnd::Refused;
                addRefusal(result, plan, report.failedEntry());
                ended = !m_options.keepGoing;
            } else if (last == RunOutcome::Stopped) {
                result.end = IoEnd::Interrupted;
                if (report.failedEntry() != 0) {
                    result.entry = report.failedEntry();
                    result.message = kFrameCutShortMessage;
                }
                ended = true;
            }
            results.push_back(result);
            tell(result, &record);
        }
        // The unit's last lines stand where the live line was.
        if (m_liveLine) {
            m_liveLine->clear();
            report.setLiveLine(nullptr);
            m_liveLine = nullptr;
        }
        Tally tally;
        for (const IoResult& result : results) tally.add(result);
        // A stop between two IOs leaves the unit interrupted, not merely
        // short of IOs.
        if (stoppedBetweenIos) tally.status = worseStatus(tally.status, kInterrupted);
        // One IO tells its end once the port is given back.
        if (m_oneIo) return {results, tally};
        const std::chrono::duration<double, std::milli> took = Clock::now() - started;
        if (tally.status == kInterrupted) {
            tellIfOutputClosed();
            m_err << kProgramName << ": interrupted after " << tally.frames << " frames\n";
        }
        if (!m_options.quiet)
            say(m_unitPrefix + m_ioList + ": " + tally.text(m_plans.size(), "programmed") + " on " +
                portShown(m_options.port, m_link.devicePath(), m_ports.places.sysClassTty) + " in " +
                seconds(took.count(), 1) + " (run " + record.runId() + ", " + sections() + ")");
        return {results, tally};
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
    std::ostream& m_human;  // the lines for a person: out, or err under --json
    std::ostream& m_err;
    const Console& m_console;
    const std::filesystem::path& m_recordFile;
    Stops& m_stops;
    const PortContext& m_ports;
    PresetSource m_source;
    bool m_oneIo;          // one IO without --repeat
    std::string m_ioList;  // "IOs 1-4,7", "IO 5"
    std::string m_runId;
    Clock::time_point m_started;
    std::vector<IoPlan> m_plans;
    std::optional<JsonLines> m_json;
    SerialLink m_link;
    int m_unit = 0;  // with --repeat, the unit in progress
    std::string m_unitPrefix;
    ProgressLine* m_liveLine = nullptr;
    bool m_outputClosed = false;
};

}  // namespace

ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, const Console& console,
                         const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports)
{
    return ProgrammerRun(options, out, err, console, recordFile, stops, ports).run();
}

}  // namespace tavrin::cli
