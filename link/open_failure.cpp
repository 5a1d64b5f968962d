#include "link/open_failure.h"

#include "link/foreign_file.h"
#include "link/port_names.h"
#include "link/uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {
namespace {

// More would bury the first lines; the first few say enough.
constexpr std::size_t kMostOpenersNamed = 5;

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool isNumber(const char* name)
{
    if (!*name) return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
    return true;
}

// Whether one of the process's descriptors (the folder /proc/<pid>/fd) leads
// to the character device of this number.
bool hasDeviceOpen(int descriptorFolder, dev_t number)
{
    Directory entries(::fdopendir(descriptorFolder));
    if (!entries) {
        ::close(descriptorFolder);
        return false;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        char target[64];
        const ssize_t n = ::readlinkat(::dirfd(entries.get()), entry->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // Only descriptors of device nodes are looked at more closely: a stat
        // of a file on a network folder could wait for the server.
        if (std::strncmp(target, "/dev/", 5) != 0) continue;
        struct stat info {};
        if (::fstatat(::dirfd(entries.get()), entry->d_name, &info, 0) == 0 && S_ISCHR(info.st_mode) &&
            info.st_rdev == number)
            return true;
    }
    return false;
}

// The processes other than this one with the device open. An ordinary user
// sees only the descriptors of their own processes.
std::vector<long> processesWithDeviceOpen(dev_t number)
{
    std::vector<long> found;
    const Directory processes(::opendir("/proc"));
    if (!processes) return found;
    const long self = ::getpid();
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!isNumber(entry->d_name)) continue;
        const long pid = std::atol(entry->d_name);
        if (pid == self) continue;
        const int descriptors = ::openat(::dirfd(processes.get()), (std::string(entry->d_name) + "/fd").c_str(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptors < 0) continue;
        if (hasDeviceOpen(descriptors, number)) found.push_back(pid);
        if (found.size() == kMostOpenersNamed) break;
    }
    return found;
}

// The program's name as the kernel keeps it, or empty.
std::string processName(long pid)
{
    const ForeignFile comm = openForeignFile("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.fd.isOpen()) return {};
    std::string name = readStart(comm.fd, 64);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return printable(name);
}

// The first line's reason: the system's text, or for a name that leads to
// something other than a device, what it leads to.
std::string reasonFor(const std::string& devicePath, const EComPort& failure)
{
    if (failure.refusal() == OpenRefusal::NotADevice && failure.errorNumber() == ENOTTY) {
        struct stat info {};
        if (::stat(devicePath.c_str(), &info) == 0) return "not a serial device but " + kindOfFile(info.st_mode);
    }
    return std::strerror(failure.errorNumber());
}

}  // namespace

std::string explainOpenFailure(const std::string& programName, const std::string& devicePath,
                               const EComPort& failure, const std::string& lockDirectory)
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

    const DeviceNode node = findDeviceNode(devicePath);
    const std::string lockPath = lockDirectory + "/" + lockFileName(node.error ? devicePath : node.name);
    const LockFileState lock = inspectLockFile(lockPath);
    const std::string lockFile = printable(lockPath);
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
    case LockFileState::Kind::Missing:
        break;
    }
    // With a running holder named, which of its locks refused us tells the
    // user nothing more.
    if (refusal == OpenRefusal::ExclusiveMode && !holder)
        text += prefix + "the port is in exclusive mode (TIOCEXCL), and no running process holds its lock file\n";
    if (refusal == OpenRefusal::Flock && !holder)
        text += prefix + "another opener holds a lock (flock) on the port, and no running process holds its lock "
                         "file\n";
    if (node.error == 0) {
        for (const long pid : processesWithDeviceOpen(node.number)) {
            if (pid == holder) continue;
            const std::string name = processName(pid);
            text += prefix + "the port is open in process " + std::to_string(pid) +
                    (name.empty() ? "" : " (" + name + ")") + "\n";
        }
    }
    return text;
}

}  // namespace tavrin
