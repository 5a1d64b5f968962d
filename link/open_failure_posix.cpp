#include "link/open_failure.h"

#include "link/port_holders.h"
#include "link/printable_text.h"
#include "platform/file_read.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace tavrin {
namespace {

// The first line's reason: the system's text, or for a name that leads to
// something other than a device, what it leads to.
std::string reasonFor(const std::string& devicePath, const EComPort& failure)
{
    if (failure.refusal() == OpenRefusal::NotADevice && failure.errorNumber() == ENOTTY) {
        if (const FileKind kind = fileKindAt(devicePath, true); kind != FileKind::none)
            return "not a serial device but " + kindText(kind);
    }
    return systemErrorText(failure.errorNumber());
}

}  // namespace

std::string explainOpenFailure(const std::string& programName, const std::string& devicePath, const EComPort& failure,
                               const std::string& lockDirectory)
{
    const std::string prefix = programName.empty() ? std::string() : programName + ": ";
    const int errorNumber = failure.errorNumber();
    const OpenRefusal refusal = failure.refusal();
    // The path may come from a settings file or a command line: shown as text.
    std::string text = prefix + "cannot open " + printable(devicePath) + ": " + reasonFor(devicePath, failure) + "\n";
    if ((errorNumber == EACCES || errorNumber == EPERM) && refusal != OpenRefusal::NotADevice) {
        // Debian gives serial ports to the dialout group; membership counts
        // only from the next login.
        text += prefix + "to use serial ports, join the dialout group: sudo usermod -aG dialout $USER, "
                         "then log out and in again\n";
    }
    if (errorNumber != EBUSY) return text;

    const PortHolders holders = findPortHolders(devicePath, lockDirectory);
    const LockFileState& lock = holders.lock;
    const std::string lockFile = printable(holders.lockPath);
    std::optional<long> holder;
    switch (lock.kind) {
    case LockFileState::Kind::Held:
        holder = lock.pid;
        text += prefix + "the port is held by process " + std::to_string(lock.pid) + " (lock file " + lockFile + ")\n";
        break;
    case LockFileState::Kind::Stale:
        text += prefix + "the lock file " + lockFile + " is stale: process " + std::to_string(lock.pid) +
                " is no longer running\n";
        break;
    case LockFileState::Kind::InTheWay:
        text += prefix + lockFile + " is in the way of the port's lock: " + lock.what + "\n";
        break;
    case LockFileState::Kind::Missing: break;
    }
    // With a running holder named, which of its locks refused us tells the
    // user nothing more.
    if (refusal == OpenRefusal::ExclusiveMode && !holder)
        text += prefix + "the port is in exclusive mode (TIOCEXCL), and no running process holds its lock file\n";
    if (refusal == OpenRefusal::Flock && !holder)
        text += prefix + "another opener holds a lock (flock) on the port, and no running process holds its lock "
                         "file\n";
    for (const PortHolders::Opener& opener : holders.openers) {
        if (opener.pid == holder) continue;
        text += prefix + "the port is open in process " + std::to_string(opener.pid) +
                (opener.program.empty() ? "" : " (" + opener.program + ")") + "\n";
    }
    return text;
}

WriteTrouble writeTroubleOf(int errorNumber)
{
    switch (errorNumber) {
    case ETIMEDOUT: return WriteTrouble::timedOut;
    // What a terminal answers once its device has gone (a USB adapter
    // pulled out hangs up its tty).
    case EIO:
    case ENXIO:
    case ENODEV: return WriteTrouble::portGone;
    default: return WriteTrouble::other;
    }
}

std::string systemErrorText(int errorNumber) { return std::strerror(errorNumber); }

}  // namespace tavrin
