#pragma once
// Internal to the link: reading a file at a name that someone else may have
// placed (the lock folder is writable by every user; a device folder or a
// sysfs stand-in may hold anything). Nothing at such a name can make the
// reader wait or lead it elsewhere.

#include "link/printable_text.h"
#include "platform/posix_call.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace tavrin {

struct ForeignFile {
    // Open only when a regular file is at the name.
    posix::FileDescriptor fd;
    // What is at the name itself, a symbolic link not followed; valid unless
    // error is set.
    struct stat info {};
    // errno of a look or open that failed (ENOENT: nothing there); 0 when
    // the file is open or when something other than a regular file is there.
    int error = 0;
};

// Opens path for reading only when it is a regular file. Anything else (a
// symbolic link in the last place, a FIFO, a device, a socket, a folder) is
// described in info and never opened, and the open itself neither follows a
// link nor waits, so a file swapped in between the look and the open is
// caught too.
ForeignFile openForeignFile(const std::string& path);

// Up to maxBytes from the start of the open file; fewer at its end or when a
// read fails.
std::string readStart(const posix::FileDescriptor& file, std::size_t maxBytes);

// What a file of this mode is, for a person: "a FIFO", "a directory", ...
std::string kindOfFile(mode_t mode);

}  // namespace tavrin
