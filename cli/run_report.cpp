/*
 * Reports a run's progress frame by frame on the progress stream, and its refusals and write
 * failures on err. nextIo resets the per-IO counts. An in-place progress line is ended with a
 * newline before an error, before the next IO and on destruction.
 */
#include "cli/run_report.h"

#include "cli/progress_line.h"

#include <cstdio>

namespace tavrin::cli {

double lineMilliseconds(std::size_t frameBytes)
{
    // Ten bits on the line per byte at 9.6 bits per millisecond: a 12-byte frame takes 120 / 9.6 =
    // 12.5 ms.
    constexpr double kBitsPerByte = 10.0;
    constexpr double kBitsPerMillisecond = 9.6;
    return static_cast<double>(frameBytes) * kBitsPerByte / kBitsPerMillisecond;
}

std::string framesText(int count) { return std::to_string(count) + (count == 1 ? " frame" : " frames"); }

RunReport::RunReport(std::ostream* progress, std::ostream& err, bool updateInPlace, int frameCount, int interFrameDelay)
    : m_progress(progress), m_err(err), m_updateInPlace(updateInPlace), m_frameCount(frameCount),
      m_delay(interFrameDelay)
{}

RunReport::~RunReport() { finishLine(); }

void RunReport::frameSent(int entryNumber, const Bytes& frame, bool /*onLine*/)
{
    // Counted even without a progress stream, so m_sent stays right for the IO.
    ++m_sent;
    if (!m_progress) return;
    // The pause after this frame, then each frame still to come with its pause;
    // the frames to come are taken as long as this one.
    const int toCome = m_frameCount - m_sent;
    // With 5 frames, 2 sent, a 100 ms delay and 12-byte frames: toCome 3, 4*100 + 3*12.5 = 437.5
    // ms, shown as "0.4 s left".
    const double leftMs = (toCome + 1) * m_delay + toCome * lineMilliseconds(frame.size());
    char text[96];
    std::snprintf(text, sizeof text, "frame %d of %d: entry %d, %.1f s left", m_sent, m_frameCount, entryNumber,
                  leftMs / 1000.0);
    if (m_updateInPlace) {
        *m_progress << "\r\033[K" << text << std::flush;
        m_lineOpen = true;
    } else if (m_showBytes) {
        *m_progress << text << ": " << bytesToHexText(frame) << '\n' << std::flush;
    } else {
        *m_progress << text << '\n' << std::flush;
    }
}

void RunReport::nextIo(int io, int frameCount)
{
    // Ends an open in-place line, so the next IO's progress starts on a fresh line.
    finishLine();
    m_io = io;
    m_frameCount = frameCount;
    m_sent = 0;
    m_refused = false;
    m_failedEntry = 0;
}

void RunReport::entryRefused(int entryNumber, const std::string& message)
{
    m_refused = true;
    m_failedEntry = entryNumber;
    error(entryNumber, message);
}

void RunReport::writeFailed(int entryNumber, const Bytes& /*frame*/, const std::string& failure)
{
    m_failedEntry = entryNumber;
    error(entryNumber, failure);
}

void RunReport::finishLine()
{
    if (!m_lineOpen) return;
    *m_progress << '\n' << std::flush;
    m_lineOpen = false;
}

void RunReport::error(int entryNumber, const std::string& text)
{
    finishLine();
    // Takes the live line off the screen so the message stands on its own line.
    if (m_liveLine) m_liveLine->clear();
    m_err << kProgramName << ": ";
    // An m_io of 0 means a single IO, whose errors carry no IO number.
    if (m_io != 0) m_err << "IO " << m_io << ", ";
    m_err << "entry " << entryNumber << ": " << text << '\n' << std::flush;
}

}  // namespace tavrin::cli
