#pragma once
// The controller's end of the cable: a pseudo-terminal made for the purpose,
// or a real port to listen on. Either is set up as the controller's line
// (line_settings.h) and read without blocking.

#include "controller/line_settings.h"
#include "platform/posix_call.h"

#include <termios.h>

#include <optional>
#include <string>

namespace tavrin::controller {

class ControllerLine {
public:
    // A new pseudo-terminal; devicePath() is the end to give the sender.
    // Throws std::system_error.
    static ControllerLine makeVirtual();
    // devicePath opened for reading, held exclusively (flock and TIOCEXCL);
    // its settings are put back when the line goes. Throws std::system_error.
    static ControllerLine listen(const std::string& devicePath);

    ControllerLine(ControllerLine&&) = default;
    ~ControllerLine();

    int descriptor() const { return m_fd.get(); }
    const std::string& devicePath() const { return m_devicePath; }
    bool isVirtual() const { return m_slave.isOpen(); }

    // Reads what has come, at most a buffer full; empty when nothing has.
    // Throws std::system_error when the line has failed or hung up.
    Bytes read();
    // The line's settings now: on a pseudo-terminal the sender's, which are
    // ours too; on a real port nullopt, since only our own can be read.
    std::optional<LineSettings> settings() const;
    // Bytes came with errors on a real port: the data of raw, errors counted.
    Bytes withoutErrorMarks(const Bytes& raw, int& errors);

private:
    ControllerLine() = default;

    posix::FileDescriptor m_fd;
    // Our own hold on the far end: without it the master reads as hung up
    // whenever no sender has the device open.
    posix::FileDescriptor m_slave;
    std::string m_devicePath;
    std::optional<termios> m_settingsFound;
    LineErrorFilter m_errors;
};

}  // namespace tavrin::controller
