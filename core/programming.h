#pragma once
// The programming run: the frames that program the included entries of the
// table into one IO of the controller, paced by the inter-frame delay. The run
// reaches the serial line, the clock and the user only through the interfaces
// below, so the window supplies real ones and the tests their own.

#include "core/entry_refusal.h"
#include "core/entry_table.h"
#include "core/hex_codec.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Where frames go: the serial link in the program.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Connected() const = 0;
    // Writes all of bytes and returns bytes.size() when they are handed over;
    // throws on failure. A sink that gives a frame up because the run is
    // being stopped returns less: the frame counts as not written
    // (kFrameCutShortMessage) and the run ends stopped.
    virtual std::size_t WriteBytes(const Bytes& bytes) = 0;
};

// What the run needs of its surroundings besides the line.
class RunHost {
public:
    virtual ~RunHost() = default;
    // Blocks for the given number of milliseconds.
    virtual void Pause(int milliseconds) = 0;
    // Shows one of the system's messages and returns when the user has closed it.
    virtual void ShowMessage(const std::string& text) = 0;
    // Whether the run is to end before its next frame. Asked before each
    // included entry, however long ago the stop was asked for: a host that
    // stops runs also ends its Pause early once it is asked. The default
    // never stops a run.
    virtual bool stopRequested() const { return false; }
};

// How a run ended, when no write failed.
enum class RunOutcome {
    Completed,  // every included entry was passed to the line
    Refused,    // an included entry was refused and its message shown
    Stopped,    // the host asked for a stop before the next included entry, or
                // the line gave a frame up for it
};

// What happens to each included entry of a run, in order: for a record of
// the run, or for a test that follows it. Each call comes as soon as the
// event has happened: frameSent before the pause that follows the frame,
// entryRefused before its message is shown, writeFailed before the failure
// leaves the run. Every call has a default that ignores it. entryRefused is
// given the refusal's message with its English gloss (Refusal::glossed), as
// a terminal and the record show it; the host shows the message alone.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // frame was handed to the line; onLine is false when the link was closed,
    // so that the run went on without writing it.
    virtual void frameSent(int /*entryNumber*/, const Bytes& /*frame*/, bool /*onLine*/) {}
    virtual void entryRefused(int /*entryNumber*/, const std::string& /*message*/) {}
    virtual void writeFailed(int /*entryNumber*/, const Bytes& /*frame*/, const std::string& /*error*/) {}
};

// Passes each event on to every observer given, in order: a run heard by a
// record and by a test at once.
class RunObserverList final : public RunObserver {
public:
    void add(RunObserver& observer) { m_observers.push_back(&observer); }
    void frameSent(int entryNumber, const Bytes& frame, bool onLine) override;
    void entryRefused(int entryNumber, const std::string& message) override;
    void writeFailed(int entryNumber, const Bytes& frame, const std::string& error) override;

private:
    std::vector<RunObserver*> m_observers;
};

// The failure of a frame that the line gave up because the run was stopped.
inline constexpr char kFrameCutShortMessage[] = "stopped before the frame was written in full";
// The pauses after each frame that the window's delay list offers, in ms;
// tavrin-program takes any pause from the first to the last.
inline constexpr std::array<int, 4> kInterFrameDelays{500, 600, 700, 800};
inline constexpr int kDefaultInterFrameDelay = 600;
// The controller's IOs, numbered 1 to kIoCount.
inline constexpr int kIoCount = 32;

// The IO number as an IO button's hint carries it and the frames name it:
// two upper-case hex digits, "01" to "20".
std::string ioHintOf(int ioNumber);

// The hex text of one ProgrammingFrame: fixed head, MoreFlag, the IO number as
// the button's hint gives it, entry number, baud code, length text, 0D, data.
std::string ProgrammingFrameText(std::string_view ioHint, int entryNumber, const DataEntry& entry, bool moreFlag);
std::string ProgrammingFrameText(std::string_view ioHint, int entryNumber, const EntryRow& entry, bool moreFlag);

// Converts frameText and writes it when sink is connected; otherwise does nothing.
void SendHexStr(ByteSink& sink, std::string_view frameText);

// Sends each included entry of table, in order, to the IO named by ioHint (two
// upper-case hex digits), pausing interFrameDelay ms after each. The first
// refused entry shows its message and ends the run; frames sent before stay
// sent. A write failure propagates to the caller and ends the run. A stop
// asked of the host ends it before the next included entry; after the last
// one there is nothing left to stop. observer, when given, hears of each
// entry's outcome. Each frame is converted from its text once, and the
// table's rows are read once, before the first frame.
RunOutcome ProgrammingRun(const EntryRecords& rows, std::string_view ioHint, int interFrameDelay, ByteSink& sink,
                          RunHost& host, RunObserver* observer = nullptr);
RunOutcome ProgrammingRun(const EntryTable& table, std::string_view ioHint, int interFrameDelay, ByteSink& sink,
                          RunHost& host, RunObserver* observer = nullptr);

}  // namespace tavrin
