#include "cli/run_line.h"

#include "cli/run_report.h"

namespace tavrin::cli {

std::size_t TimedLink::WriteBytes(const Bytes& bytes)
{
    const std::size_t written = m_link.WriteBytes(bytes);
    m_handedOver = Clock::now();
    return written;
}

void StoppablePause::Pause(int milliseconds)
{
    m_stops.waitUntil(m_link.handedOver().value_or(TimedLink::Clock::now()) + std::chrono::milliseconds(milliseconds));
}

std::size_t FramePrinter::WriteBytes(const Bytes& bytes)
{
    m_out << bytesToHexText(bytes) << '\n';
    m_totalMs += lineMilliseconds(bytes.size());
    return bytes.size();
}

}  // namespace tavrin::cli
