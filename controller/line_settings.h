#pragma once
// The line's settings as the controller judges them. The controller runs at
// 9600 bit/s, 8 data bits, no parity, 1 stop bit, no flow control, and takes
// the bytes as they are sent (no output processing by the sender). How much
// of that can be known depends on the line (link/controller_line.h): on a
// pseudo-terminal the sender's settings are read from ours; on a real port
// (--listen) a sender at another speed or format shows as bytes received
// with framing or parity errors, which the kernel marks (PARMRK) and
// LineErrorFilter takes out of the stream.

#include "controller/frame_decoder.h"
#include "link/controller_line.h"

#include <optional>
#include <string>

namespace tavrin::controller {

// The departures from the controller's line, one phrase each, joined by ", "
// ("1200 bit/s, 2 stop bits"); empty when there is none.
std::string lineDepartures(const LineSettings& settings);

// Reports settings that depart from the controller's line once each time
// they change, not with every byte.
class LineWatch {
public:
    std::optional<Report> observe(const LineSettings& settings, Clock::time_point at);

private:
    std::optional<LineSettings> m_last;
};

// Undoes the kernel's marking of a real port's input (PARMRK without IGNPAR):
// FF FF is a data byte FF; FF 00 x is byte x received with a framing or
// parity error (x 00 also for a break). A mark may be cut between two reads.
class LineErrorFilter {
public:
    // The data bytes of raw, a marked byte included as it came; errors
    // counts the marked bytes.
    Bytes filter(const Bytes& raw, int& errors);

private:
    int m_marked = 0;  // bytes of a mark seen so far: 0, 1 (FF) or 2 (FF 00)
};

// The report of errors bytes received with errors at time at.
Report lineErrorReport(int errors, Clock::time_point at);

}  // namespace tavrin::controller
