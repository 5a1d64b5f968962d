#pragma once
// One listening session of the virtual controller: the bytes of its line in,
// one line of text per frame and per departure out as they come, the memory
// kept up to date, and a table per IO whenever a sequence of frames to that
// IO ends. Knows no device: the program feeds it what it reads.

#include "controller/controller_memory.h"
#include "controller/frame_decoder.h"
#include "controller/line_settings.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace tavrin::controller {

// Times of day for the steady clock's time points, taken from the moment the
// session began: a change of the wall clock meanwhile does not move them.
class WallClock {
public:
    WallClock();
    // "15:04:05.123", local time.
    std::string timeOfDay(Clock::time_point at) const;

private:
    Clock::time_point m_steady;
    std::chrono::system_clock::time_point m_system;
};

// "15:04:05.123  IO  5  entry  1    9600 baud  MoreFlag 01   11 bytes  3A 00 ..."
std::string frameLine(const Frame& frame, const WallClock& clock);
// "15:04:05.123  ! <text>: <bytes>", with " ... (<count> bytes in all)"
// after the bytes of a burst longer than a report keeps.
std::string departureLine(const Report& report, const WallClock& clock);
// A heading line for the IO, then one line per entry held.
std::string ioTable(int io, const IoMemory& memory, const WallClock& clock);

class Session final : private FrameListener {
public:
    explicit Session(std::ostream& out) : m_out(out) {}

    // Bytes that came at time at; settings, where known, are the line's at
    // that moment; errors counts bytes received with framing or parity errors.
    void receive(const Bytes& bytes, Clock::time_point at, const std::optional<LineSettings>& settings = {},
                 int errors = 0);
    void tick(Clock::time_point now);
    // The input has ended: open frames and promises are reported, then the
    // table of every IO programmed.
    void finish(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const { return m_decoder.nextDeadline(); }

    const ControllerMemory& memory() const { return m_memory; }
    // Whether the memory changed since the last call.
    bool takeMemoryChanged() { return std::exchange(m_memoryChanged, false); }
    // Whether a sequence of frames ended since the last call (a frame with
    // MoreFlag 00, or a promise not kept): the memory is whole again.
    bool takeSequenceEnded() { return std::exchange(m_sequenceEnded, false); }
    int departures() const { return m_departures; }
    int frames() const { return m_frames; }

private:
    void frameReceived(const Frame& frame) override;
    void departure(const Report& report) override;
    void showTable(int io);

    std::ostream& m_out;
    WallClock m_clock;
    FrameDecoder m_decoder{*this};
    LineWatch m_lineWatch;
    ControllerMemory m_memory;
    bool m_memoryChanged = false;
    bool m_sequenceEnded = false;
    int m_departures = 0;
    int m_frames = 0;
};

}  // namespace tavrin::controller
