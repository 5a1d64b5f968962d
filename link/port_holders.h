#pragma once
// Who holds a serial port, found by looking only: the process that its UUCP
// lock file names and the processes that have its device open (as fuser
// finds them in /proc, by the kernel's name of each descriptor), without
// opening the device or looking at anything another process has open.

#include "link/uucp_lock.h"

#include <string>
#include <vector>

namespace tavrin {

struct PortHolders {
    // <lockDirectory>/<the lock file of the device's own name>, and what is there.
    std::string lockPath;
    LockFileState lock;
    struct Opener {
        long pid = 0;
        std::string program;  // as processName gives it; "" when gone
    };
    // The processes other than this one with the device open, where the
    // system lets this process see them (an ordinary user sees only their
    // own), the first few only.
    std::vector<Opener> openers;
};

// Where the kernel tells of its processes; tests give a folder of their own.
inline constexpr char kProcFolder[] = "/proc";

// For a path that leads to no device, only the lock file of its spelling is looked at.
PortHolders findPortHolders(const std::string& devicePath, const std::string& lockDirectory,
                            const std::string& procFolder = kProcFolder);

// The program of a running process, shown as text: the kernel's name of it
// (/proc/<pid>/comm, its first 15 bytes) made whole from the name of its
// executable or, where that cannot be read (another user's process) or is an
// interpreter's, from a word of its command line; the kernel's name alone
// where neither completes it (a process that renamed itself). "" once it
// has gone.
std::string processName(long pid, const std::string& procFolder = kProcFolder);

}  // namespace tavrin
