#include "link/held_port_posix.h"

#include "link/com_port_error.h"
#include "link/port_names.h"
#include "platform/file_links.h"
#include "platform/file_read.h"

#include <sys/stat.h>

#include <cerrno>

namespace tavrin {
namespace {

// What the link says of a terminal that it could not hold.
EComPort refusalOf(const ExclusiveTerminal::Refused& refused)
{
    using Step = ExclusiveTerminal::Refused::Step;
    const int error = refused.error;
    switch (refused.step) {
    case Step::open:
        // For all but root, the kernel itself refuses a terminal in exclusive mode.
        return EComPort(ComStep::OpenDevice, error, error == EBUSY ? OpenRefusal::ExclusiveMode : OpenRefusal::Unknown);
    case Step::notADevice: return EComPort(ComStep::OpenDevice, error, OpenRefusal::NotADevice);
    case Step::flock:
        return EComPort(ComStep::OpenDevice, error, error == EBUSY ? OpenRefusal::Flock : OpenRefusal::Unknown);
    case Step::exclusiveMode: break;
    }
    return EComPort(ComStep::OpenDevice, error, error == EBUSY ? OpenRefusal::ExclusiveMode : OpenRefusal::Unknown);
}

void refuseConsole(dev_t number, const ConsoleRule& rule)
{
    switch (consoleKindOf(number, rule.sysClassTty)) {
    case ConsoleKind::console: throw EComPort(ComStep::OpenDevice, EPERM, OpenRefusal::Console);
    case ConsoleKind::listed:
        if (rule.refuseListed) throw EComPort(ComStep::OpenDevice, EPERM, OpenRefusal::ListedConsole);
        return;
    case ConsoleKind::none: return;
    }
}

}  // namespace

HeldPort::HeldPort(const std::string& devicePath, const std::string& lockDirectory, const ConsoleRule& console)
{
    try {
        followTrustedPath(devicePath);
    } catch (const RefusedFile&) {
        throw EComPort(ComStep::OpenDevice, EACCES, OpenRefusal::ForeignLink);
    } catch (const std::system_error& failure) {
        throw EComPort(ComStep::OpenDevice, failure.code().value(), OpenRefusal::NotADevice);
    }
    // Every spelling of a device (a link in /dev/serial/by-id, "/dev//pts/0",
    // "/dev/pts/./0") takes the lock of the device itself, and a name that
    // leads to no device (a FIFO among them) is never opened.
    const DeviceNode node = findDeviceNode(devicePath);
    if (node.error != 0) throw EComPort(ComStep::OpenDevice, node.error, OpenRefusal::NotADevice);
    // Before the open, so that the console is never opened at all (opening a
    // UART raises its modem lines)...
    refuseConsole(node.number, console);
    try {
        m_terminal = std::make_unique<ExclusiveTerminal>(node.path, node.number);
    } catch (const ExclusiveTerminal::Refused& refused) {
        throw refusalOf(refused);
    }
    // ...and after it, on the device that was opened: whatever name reached
    // it, and whatever was put at the name since the look.
    struct stat opened {};
    if (::fstat(m_terminal->descriptor(), &opened) != 0)
        throw EComPort(ComStep::OpenDevice, errno, OpenRefusal::NotADevice);
    refuseConsole(opened.st_rdev, console);
    // The third lock keeps off minicom and Qt-based tools, which look at the
    // lock file only.
    m_lock.emplace(lockDirectory, lockFileName(node.name));
}

HeldPort::~HeldPort() = default;

}  // namespace tavrin
