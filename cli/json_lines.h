#pragma once
// tavrin-program's results for a production line's system: JSON Lines
// (--json), one object per event on standard output, each written whole and
// flushed as the event happens. The keys are stable and tavrin-program(1)
// documents them; every object has "event", "time" and "run":
//
//   run    the run begins: the program and its version, the port and its
//          device, the preset file, the IOs planned, dry run or not
//   check  before a run of several IOs or units: an IO that would not be
//          programmed, and why
//   frame  each frame (with -v, and always in a dry run)
//   io     what became of each IO
//   unit   the verdict on each controller of a --repeat session
//   end    the run's end: its exit status, counts and duration; always the
//          last line, also of a run that did not start
//
// Text that is not UTF-8 (a path, a preset's data) is written with U+FFFD in
// place of what does not decode, so that every line parses.

#include "cli/io_results.h"
#include "core/programming.h"

#include <ostream>
#include <string>
#include <vector>

namespace tavrin::cli {

struct RunFacts {
    std::string port;             // as named: "ttyUSB0", "COM1"
    std::string device;           // "/dev/ttyUSB0"
    std::string portDescription;  // the USB adapter's maker and product, or ""
    std::string presetFile;       // absolute
    std::string section;          // "IO-1", or "IO<n>" with --section-per-io
    bool sectionPerIo = false;
    std::vector<int> ios;
    int interFrameDelay = 0;
    bool dryRun = false;
    bool repeat = false;
    bool keepGoing = false;
};

struct RunEnd {
    int status = 0;
    bool started = true;
    std::string why;  // of a run that did not start or was stopped: "nothing to send", "check", "port not opened",
                      // "console", "interrupted", "output closed"; "" otherwise
    bool dryRun = false;
    int units = 0;  // with --repeat; 0 for none
    std::vector<int> unitsNotProgrammed;
    int iosProgrammed = 0;
    int framesSent = 0;
    double seconds = 0;
};

class JsonLines final : public RunObserver {
public:
    // frames: write a frame object for each frame; dryRun: none is sent.
    JsonLines(std::ostream& out, std::string runId, bool frames, bool dryRun);

    void run(const RunFacts& facts);
    void check(const IoResult& wouldBe);
    // The frames heard from now on are those of io in unit (0: no unit).
    void beginIo(int unit, int io);
    void frameSent(int entryNumber, const Bytes& frame, bool onLine) override;
    void io(int unit, const IoResult& result);
    void unit(int unit, const std::vector<IoResult>& results);
    void end(const RunEnd& end);

    // Whether a line could not be written: the reader has gone.
    bool failed() const { return m_failed; }

private:
    std::ostream& m_out;
    std::string m_runId;
    bool m_frames;
    bool m_dryRun;
    int m_unit = 0;
    int m_io = 0;
    bool m_failed = false;
};

}  // namespace tavrin::cli
