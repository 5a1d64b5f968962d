#pragma once
// What tavrin-program tells its user while a run goes on: progress on
// standard output (one line that updates on a terminal, one line per frame
// elsewhere) and the window's own texts of a refusal or a failed write on
// standard error, each with its entry.

#include "cli/command_line.h"
#include "core/programming.h"

#include <ostream>

namespace tavrin::cli {

class ProgressLine;

// At 9600 bit/s, start and stop bit included: the time a frame holds the line.
double lineMilliseconds(std::size_t frameBytes);

// "1 frame", "3 frames".
std::string framesText(int count);

class RunReport final : public RunObserver {
public:
    // frameCount is the number of included entries, the frames the run means
    // to send. progress may be null: no progress is shown.
    RunReport(std::ostream* progress, std::ostream& err, bool updateInPlace, int frameCount, int interFrameDelay);
    ~RunReport() override;
    RunReport(const RunReport&) = delete;
    RunReport& operator=(const RunReport&) = delete;

    void frameSent(int entryNumber, const Bytes& frame, bool onLine) override;
    void entryRefused(int entryNumber, const std::string& message) override;
    void writeFailed(int entryNumber, const Bytes& frame, const std::string& error) override;

    // Each progress line ends with the frame's bytes; the line then no longer
    // updates in place, as it would not fit a terminal's line.
    void showFrameBytes()
    {
        m_showBytes = true;
        m_updateInPlace = false;
    }

    // The next IO of a run of several, of frameCount frames: the counts start
    // again, and the errors name the IO as well as the entry.
    void nextIo(int io, int frameCount);

    // A live line on the terminal that is taken off the screen before an
    // error is written, so that the error does not land on it.
    void setLiveLine(ProgressLine* line) { m_liveLine = line; }

    bool refused() const { return m_refused; }
    int framesSent() const { return m_sent; }
    int frameCount() const { return m_frameCount; }
    // The entry that was refused or whose write failed; 0 for none.
    int failedEntry() const { return m_failedEntry; }

    // Ends the updating line, so that what follows starts on a line of its own.
    void finishLine();

private:
    void error(int entryNumber, const std::string& text);

    std::ostream* m_progress;
    std::ostream& m_err;
    bool m_updateInPlace;
    bool m_lineOpen = false;
    bool m_showBytes = false;
    int m_frameCount;
    int m_delay;
    int m_sent = 0;
    bool m_refused = false;
    int m_io = 0;
    int m_failedEntry = 0;
    ProgressLine* m_liveLine = nullptr;
};

}  // namespace tavrin::cli
