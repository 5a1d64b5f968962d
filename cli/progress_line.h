#pragma once
// The one live line on a terminal that tells how far a run of several IOs
// (or a unit of a --repeat session) has come, over all its IOs:
//
//   unit 3: IO 10 of 32, frame 15 of 48, 14 s left
//
// updated in place after each frame, taken off the screen before any other
// line is written there and put back after it, and cleared at the end: the
// terminal holds the lines of the IOs and never more than this one line
// besides. The time left is that of the planned frames and pauses of every
// IO still to come, not of the one on the line.

#include "core/programming.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::cli {

class ProgressLine final : public RunObserver {
public:
    ProgressLine(std::ostream& terminal, int interFrameDelay);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A unit's IOs in order, each as the byte counts of the frames it is
    // planned to send (none for an IO skipped, those before the refusal for
    // one refused); prefix goes before the counts ("unit 3: ", or "").
    void beginUnit(std::string prefix, const std::vector<std::vector<std::size_t>>& framesOfEachIo);
    // The IO at position (from 0) of the unit's list is on the line now.
    void beginIo(std::size_t position);

    void frameSent(int entryNumber, const Bytes& frame, bool onLine) override;

    // Takes the line off the screen, for another line to be written in its
    // place; show puts it back.
    void clear();
    void show();

    // The text the line shows now ("" before the first frame), for a test.
    const std::string& text() const { return m_text; }

private:
    std::ostream& m_terminal;
    int m_delay;
    std::string m_prefix;
    std::size_t m_ioCount = 0;
    std::size_t m_position = 0;
    // The first frame of each IO among all the unit's frames, and after each
    // frame what is left of the unit: its pause, then each frame to come with
    // its line time and its pause.
    std::vector<std::size_t> m_firstFrameOf;
    std::vector<double> m_msLeftAfter;
    std::size_t m_sentOfIo = 0;
    std::string m_text;
    bool m_shown = false;
};

}  // namespace tavrin::cli
