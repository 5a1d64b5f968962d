#include "link/open_failure.h"

#include "link/port_holders.h"
#include "link/port_names.h"
#include "link/printable_text.h"
#include "platform/file_links.h"
#include "platform/file_read.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace tavrin {
namespace {

// The refusal's own words, without the system's text for its errno after them.
std::string refusalText(const std::system_error& refused)
{
    std::string text = refused.what();
    const std::string suffix = ": " + refused.code().message();
    if (text.ends_with(suffix)) text.erase(text.size() - suffix.size());
    return text;
}

// The first line's reason: the system's text, or for a name that leads to
// something other than a device, what it leads to; the console and a link
// of another user on the way are named as such.
std::string reasonFor(const std::string& devicePath, const EComPort& failure)
{
    switch (failure.refusal()) {
    case OpenRefusal::NotADevice:
        if (failure.errorNumber() != ENOTTY) break;
        if (const FileKind kind = fileKindAt(devicePath, true); kind != FileKind::none)
            return "not a serial device but " + kindText(kind);
        break;
    case OpenRefusal::ForeignLink: try { followTrustedPath(devicePath);
        } catch (const RefusedFile& refused) {
            return printable(refusalText(refused));
        } catch (const std::system_error&) {}
        return "a link of another user on the way to it is not followed";
    case OpenRefusal::Console:
        return "it is the system console (or this program's own terminal), where frames are never sent";
    case OpenRefusal::ListedConsole:
        return "it is the system console listed in " + std::string(kSysClassTty) +
               "/console/active, which a port taken by default never is";
    default: break;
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
    const bool refusedByUs = refusal == OpenRefusal::NotADevice || refusal == OpenRefusal::ForeignLink ||
                             refusal == OpenRefusal::Console || refusal == OpenRefusal::ListedConsole;
    if ((errorNumber == EACCES || errorNumber == EPERM) && !refusedByUs) {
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
