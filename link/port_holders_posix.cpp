#include "link/port_holders.h"

#include "link/port_names.h"
#include "link/printable_text.h"
#include "platform/file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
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

// Whether one of the process's descriptors (the folder /proc/<pid>/fd) is the
// device, by the kernel's name of what it has open: the device's own names
// are all that a descriptor of it is called (the kernel resolves links at
// the open). Nothing that a descriptor leads to is looked at, not even by a
// stat: root sees every user's descriptors, and a stat of a file on a FUSE
// mount whose server no longer answers (in /dev/shm, say) waits past SIGKILL.
bool hasDeviceOpen(int descriptorFolder, const std::vector<std::string>& names)
{
    Directory entries(::fdopendir(descriptorFolder));
    if (!entries) {
        ::close(descriptorFolder);
        return false;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(::dirfd(entries.get()), entry->d_name, target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) continue;
        const std::string_view text(target, static_cast<std::size_t>(n));
        if (std::find(names.begin(), names.end(), text) != names.end()) return true;
    }
    return false;
}

std::vector<long> processesWithDeviceOpen(const std::vector<std::string>& names, const std::string& procFolder)
{
    std::vector<long> found;
    const Directory processes(::opendir(procFolder.c_str()));
    if (!processes) return found;
    const long self = ::getpid();
    while (const dirent* entry = ::readdir(processes.get())) {
        if (!isNumber(entry->d_name)) continue;
        const long pid = std::atol(entry->d_name);
        if (pid == self) continue;
        const int descriptors = ::openat(::dirfd(processes.get()), (std::string(entry->d_name) + "/fd").c_str(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptors < 0) continue;
        if (hasDeviceOpen(descriptors, names)) found.push_back(pid);
        if (found.size() == kMostOpenersNamed) break;
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string baseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string processName(long pid, const std::string& procFolder)
{
    const std::string folder = procFolder + "/" + std::to_string(pid);
    // The kernel keeps the first 15 bytes of the name of the file that the
    // process ran ("tavrin-controll"); the whole name is the one of the
    // executable, or for a script of a word of its command line, that begins
    // with them. A process that renamed itself keeps the name it chose.
    std::string comm = readStartOf(folder + "/comm", 64);
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm.empty()) return {};
    auto completes = [&](const std::string& name) { return name.size() > comm.size() && name.starts_with(comm); };
    // The link's text alone: nothing it leads to is looked at.
    char target[PATH_MAX];
    const ssize_t n = ::readlink((folder + "/exe").c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        std::string_view executable(target, static_cast<std::size_t>(n));
        constexpr std::string_view kDeleted = " (deleted)";
        if (executable.ends_with(kDeleted)) executable.remove_suffix(kDeleted.size());
        if (const std::string name = baseName(executable); completes(name)) return printable(name);
    }
    // Another user's executable cannot be read; the command line can.
    const std::string commandLine = readStartOf(folder + "/cmdline", 4096);
    for (std::size_t at = 0; at < commandLine.size();) {
        const std::size_t end = std::min(commandLine.find('\0', at), commandLine.size());
        if (const std::string name = baseName(std::string_view(commandLine).substr(at, end - at)); completes(name))
            return printable(name);
        at = end + 1;
    }
    return printable(comm);
}

PortHolders findPortHolders(const std::string& devicePath, const std::string& lockDirectory,
                            const std::string& procFolder)
{
    PortHolders holders;
    const DeviceNode node = findDeviceNode(devicePath);
    holders.lockPath = lockDirectory + "/" + lockFileName(node.error ? devicePath : node.name);
    holders.lock = inspectLockFile(holders.lockPath);
    if (node.error == 0)
        for (const long pid : processesWithDeviceOpen({node.path, node.name}, procFolder))
            holders.openers.push_back({pid, processName(pid, procFolder)});
    return holders;
}

}  // namespace tavrin
