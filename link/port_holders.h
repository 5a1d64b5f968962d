#pragma once
// Who holds a serial port, found by looking only: the process that its UUCP
// lock file names and the processes that have its device open (as fuser
// finds them in /proc), without opening the device or waiting on anything.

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
        std::string program;  // as the kernel keeps it (/proc/<pid>/comm), shown as text; "" when gone
    };
    // The processes other than this one with the device open, where the
    // system lets this process see them (an ordinary user sees only their
    // own), the first few only.
    std::vector<Opener> openers;
};

// For a path that leads to no device, only the lock file of its spelling is looked at.
PortHolders findPortHolders(const std::string& devicePath, const std::string& lockDirectory);

// The program of a running process as the kernel keeps it, shown as text, or
// "" once it has gone.
std::string processName(long pid);

}  // namespace tavrin
