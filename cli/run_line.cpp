#include "cli/run_line.h"

#include "cli/run_report.h"

#include <algorithm>

namespace tavrin::cli {

std::size_t TimedLink::WriteBytes(const Bytes& bytes)
{
    const std::size_t written = m_link.WriteBytes(bytes);
    m_handedOver = Clock::now();
    return written;
}

void StoppablePause::Pause(int milliseconds)
{
    const Stops::Clock::time_point end =
        m_link.handedOver().value_or(TimedLink::Clock::now()) + std::chrono::milliseconds(milliseconds);
    if (!m_alsoStop) {
        m_stops.waitUntil(end);
        return;
    }
    // Nothing wakes a wait when the reader of the results goes: it is looked
    // for a little at a time, the pause still ending when it should.
    while (!m_alsoStop() && Stops::Clock::now() < end)
        if (m_stops.waitUntil(std::min(end, Stops::Clock::now() + kLookAgain))) return;
}

std::size_t FramePrinter::WriteBytes(const Bytes& bytes)
{
    if (m_out) *m_out << bytesToHexText(bytes) << '\n';
    m_totalMs += lineMilliseconds(bytes.size());
    return bytes.size();
}

}  // namespace tavrin::cli
