#pragma once
// The controller's end of the cable, for the virtual controller: a
// pseudo-terminal made for the purpose, or a real port to listen on, held as
// the serial link holds its port (exclusive_terminal_posix.h). Either is set
// up as the controller's line, raw 9600 8N1, and read without blocking.
//
// What can be known of the sender's settings depends on the line:
// - On a pseudo-terminal both ends share one set of terminal settings, so the
//   settings that the sender (the window, tavrin-program) applied to its end
//   are read from ours: speed, stop bits, flow control and output processing.
//   Data bits and parity cannot be known there: Linux keeps a
//   pseudo-terminal at 8 bits without parity whatever is asked of it. Nor can
//   the modem lines (DTR, RTS): a pseudo-terminal has none.
// - On a real port only our own end's settings are ours to read; a sender at
//   another speed or format shows as bytes received with framing or parity
//   errors, which the kernel marks in the stream (PARMRK: FF 00 before such
//   a byte, FF FF for a data byte FF).

#include "core/hex_codec.h"
#include "link/console_port.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tavrin {

struct LineSettings {
    int speed = 9600;             // bit/s; 0 for a rate termios names that is none of the usual ones
    std::optional<int> dataBits;  // nullopt where it cannot be known
    std::optional<char> parity;   // 'N', 'E' or 'O'; nullopt where it cannot be known
    int stopBits = 1;
    bool hardwareFlow = false;      // RTS/CTS
    bool softwareFlow = false;      // XON/XOFF either way
    bool outputProcessing = false;  // OPOST: the sender's bytes may be changed on their way
    bool operator==(const LineSettings&) const = default;
};

class ControllerLine {
public:
    // A new pseudo-terminal; devicePath() is the end to give the sender.
    // Throws std::system_error.
    static ControllerLine makeVirtual();
    // devicePath opened for reading and held as the programs hold a port,
    // with the UUCP lock file in lockDirectory, flock and TIOCEXCL
    // (held_port_posix.h), so that neither takes a port from the other; the
    // console is refused as they refuse it, this program's own terminal
    // included, whose settings would no longer let Ctrl+C stop it. Its
    // settings are put back when the line goes. Throws EComPort
    // (com_port_error.h) for a port that cannot be held, with the refusal
    // that explainOpenFailure (open_failure.h) tells, std::system_error for
    // one that cannot be set up.
    static ControllerLine listen(const std::string& devicePath, const std::string& lockDirectory = "/run/lock",
                                 const ConsoleRule& console = {});

    ControllerLine(ControllerLine&&) noexcept;
    ~ControllerLine();

    const std::string& devicePath() const { return m_devicePath; }
    bool isVirtual() const;

    enum class Wake {
        input,     // bytes came, or the line hung up or failed: read() tells which
        stop,      // stopDescriptor became readable
        deadline,  // the deadline came first
        failed,    // the wait itself failed
    };
    // Waits for one of them, for ever without a deadline; a stop is told
    // before input that came with it.
    Wake waitFor(int stopDescriptor, std::optional<std::chrono::steady_clock::time_point> deadline) const;

    // Reads what has come, at most a buffer full; empty when nothing has.
    // Throws std::system_error when the line has failed or hung up. On a real
    // port the kernel's error marks are left in (see above).
    Bytes read();
    // The line's settings now: on a pseudo-terminal the sender's, which are
    // ours too; on a real port nullopt, since only our own can be read.
    std::optional<LineSettings> settings() const;

private:
    struct Ends;
    struct EndsDeleter {
        void operator()(Ends* ends) const;
    };
    ControllerLine(std::unique_ptr<Ends, EndsDeleter> ends, std::string devicePath);

    std::unique_ptr<Ends, EndsDeleter> m_ends;
    std::string m_devicePath;
};

}  // namespace tavrin
