#include "cli/progress_line.h"

#include "cli/run_report.h"

#include <cmath>

namespace tavrin::cli {
namespace {

// Back to the start of the line and everything on it erased, as terminals
// since the VT100 take it; progress bars of apt and pip use the same.
constexpr char kEraseLine[] = "\r\033[K";

}  // namespace

ProgressLine::ProgressLine(std::ostream& terminal, int interFrameDelay) : m_terminal(terminal), m_delay(interFrameDelay)
{}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::beginUnit(std::string prefix, const std::vector<std::vector<std::size_t>>& framesOfEachIo)
{
    clear();
    m_prefix = std::move(prefix);
    m_ioCount = framesOfEachIo.size();
    m_position = 0;
    m_sentOfIo = 0;
    m_text.clear();
    m_firstFrameOf.clear();
    std::vector<std::size_t> bytes;
    for (const std::vector<std::size_t>& frames : framesOfEachIo) {
        m_firstFrameOf.push_back(bytes.size());
        bytes.insert(bytes.end(), frames.begin(), frames.end());
    }
    m_msLeftAfter.assign(bytes.size(), 0.0);
    double toCome = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        m_msLeftAfter[i] = m_delay + toCome;
        toCome += lineMilliseconds(bytes[i]) + m_delay;
    }
}

void ProgressLine::beginIo(std::size_t position)
{
    m_position = position;
    m_sentOfIo = 0;
}

void ProgressLine::frameSent(int /*entryNumber*/, const Bytes& /*frame*/, bool /*onLine*/)
{
    if (m_position >= m_firstFrameOf.size()) return;
    const std::size_t frame = m_firstFrameOf[m_position] + m_sentOfIo++;
    const std::size_t frames = m_msLeftAfter.size();
    // Whole seconds, rounded up: "0 s left" only once nothing is left.
    const double msLeft = frame < frames ? m_msLeftAfter[frame] : m_delay;
    m_text = m_prefix + "IO " + std::to_string(m_position + 1) + " of " + std::to_string(m_ioCount) + ", frame " +
             std::to_string(frame + 1) + " of " + std::to_string(frames) + ", " +
             std::to_string(static_cast<long>(std::ceil(msLeft / 1000.0))) + " s left";
    show();
}

void ProgressLine::clear()
{
    if (!m_shown) return;
    m_terminal << kEraseLine << std::flush;
    m_shown = false;
}

void ProgressLine::show()
{
    if (m_text.empty()) return;
    m_terminal << kEraseLine << m_text << std::flush;
    m_shown = true;
}

}  // namespace tavrin::cli
