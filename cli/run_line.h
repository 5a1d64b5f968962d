#pragma once
// The line and the clock of a run of tavrin-program: the serial link with
// pauses that a stop signal ends, or, for a dry run, a printer of the frames
// that adds up the time the run would take.

#include "core/programming.h"
#include "link/serial_link.h"
#include "platform/stops.h"

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>

namespace tavrin::cli {

// The link as the run's line, noting when each frame was handed over in full.
class TimedLink final : public ByteSink {
public:
    using Clock = std::chrono::steady_clock;
    explicit TimedLink(SerialLink& link) : m_link(link) {}
    bool Connected() const override { return m_link.Connected(); }
    std::size_t WriteBytes(const Bytes& bytes) override;
    std::optional<Clock::time_point> handedOver() const { return m_handedOver; }

private:
    SerialLink& m_link;
    std::optional<Clock::time_point> m_handedOver;
};

// Each pause ends InterFrameDelay after the frame before it was handed over,
// as the window's does, so that writing the record and the progress between
// the two takes nothing from the spacing. A stop ends it early, and the run
// before its next frame; so does alsoStop, when given, once it holds (the
// reader of the program's results has gone), looked at during each pause.
class StoppablePause final : public RunHost {
public:
    // How often a pause looks at alsoStop.
    static constexpr std::chrono::milliseconds kLookAgain{50};

    StoppablePause(const TimedLink& link, Stops& stops, std::function<bool()> alsoStop = {})
        : m_link(link), m_stops(stops), m_alsoStop(std::move(alsoStop))
    {}
    void Pause(int milliseconds) override;
    // The report has told the refusal already, with its entry.
    void ShowMessage(const std::string& /*text*/) override {}
    bool stopRequested() const override { return m_stops.requested() || (m_alsoStop && m_alsoStop()); }

private:
    const TimedLink& m_link;
    Stops& m_stops;
    std::function<bool()> m_alsoStop;
};

// The dry run's line and clock: each frame printed as hex (on out, unless
// it is null), each pause and each frame's line time added up instead of
// waited for.
class FramePrinter final : public ByteSink, public RunHost {
public:
    explicit FramePrinter(std::ostream* out) : m_out(out) {}
    bool Connected() const override { return true; }
    std::size_t WriteBytes(const Bytes& bytes) override;
    void Pause(int milliseconds) override { m_totalMs += milliseconds; }
    void ShowMessage(const std::string& /*text*/) override {}
    double totalMilliseconds() const { return m_totalMs; }

private:
    std::ostream* m_out;
    double m_totalMs = 0;
};

}  // namespace tavrin::cli
