#pragma once
// The line as the controller's end of it sees it. The controller runs at
// 9600 bit/s, 8 data bits, no parity, 1 stop bit, no flow control, and takes
// the bytes as they are sent (no output processing by the sender).
//
// What can be known depends on the line:
// - On a pseudo-terminal both ends share one set of terminal settings, so the
//   settings that the sender (the window, tavrin-program) applied to its end
//   are read from ours: speed, stop bits, flow control and output processing.
//   Data bits and parity cannot be known there: Linux keeps a
//   pseudo-terminal at 8 bits without parity whatever is asked of it. Nor can
//   the modem lines (DTR, RTS): a pseudo-terminal has none.
// - On a real port (--listen) only our own end's settings are ours to read;
//   a sender at another speed or format shows as bytes received with framing
//   or parity errors, which the kernel marks (PARMRK) and LineErrorFilter
//   takes out of the stream.

#include "controller/frame_decoder.h"

#include <termios.h>

#include <optional>
#include <string>

namespace tavrin::controller {

struct LineSettings {
    int speed = 9600;               // bit/s; 0 for a rate termios names that is none of the usual ones
    std::optional<int> dataBits;    // nullopt where it cannot be known
    std::optional<char> parity;     // 'N', 'E' or 'O'; nullopt where it cannot be known
    int stopBits = 1;
    bool hardwareFlow = false;      // RTS/CTS
    bool softwareFlow = false;      // XON/XOFF either way
    bool outputProcessing = false;  // OPOST: the sender's bytes may be changed on their way
    bool operator==(const LineSettings&) const = default;
};

// The settings in terminal; pseudoTerminal leaves out what a pseudo-terminal
// cannot tell.
LineSettings lineSettingsOf(const termios& terminal, bool pseudoTerminal);

// The departures from the controller's line, one phrase each, joined by ", "
// ("1200 bit/s, 2 stop bits"); empty when there is none.
std::string lineDepartures(const LineSettings& settings);

// Sets terminal to the controller's line: raw 9600 8N1, receiver on, modem
// lines ignored, no flow control. markErrors asks the kernel to mark bytes
// received with framing or parity errors (PARMRK), for LineErrorFilter.
void setControllerLine(termios& terminal, bool markErrors);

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
