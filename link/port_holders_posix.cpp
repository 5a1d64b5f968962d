#include "link/port_holders.h"

#include "link/port_names.h"
#include "link/printable_text.h"
#include "platform/file_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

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

}  // namespace

std::string processName(long pid)
{
    std::string name = readStartOf("/proc/" + std::to_string(pid) + "/comm", 64);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return printable(name);
}

PortHolders findPortHolders(const std::string& devicePath, const std::string& lockDirectory)
{
    PortHolders holders;
    const DeviceNode node = findDeviceNode(devicePath);
    holders.lockPath = lockDirectory + "/" + lockFileName(node.error ? devicePath : node.name);
    holders.lock = inspectLockFile(holders.lockPath);
    if (node.error == 0)
        for (const long pid : processesWithDeviceOpen(node.number)) holders.openers.push_back({pid, processName(pid)});
    return holders;
}

}  // namespace tavrin
