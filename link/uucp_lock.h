#pragma once
// Internal to the link: the UUCP lock file by which serial programs that use
// neither flock nor TIOCEXCL (minicom, Qt-based tools) keep each other off a
// port.

#include <optional>
#include <string>

namespace tavrin {

class UucpLock {
public:
    // Takes <lockDirectory>/<lockFileName> for this process, writing its PID in
    // HDB form (ten characters, right-aligned, then a newline). A lock file
    // whose process is no longer running is stale and is taken over. Throws
    // EComPort(OpenDevice, EBUSY) while a running process, this one included
    // (a second link), holds it, or while its holder cannot be told. Where the
    // folder cannot be written, nothing is taken and nothing is thrown.
    UucpLock(const std::string& lockDirectory, const std::string& lockFileName);
    ~UucpLock();  // removes the file if it was taken
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

private:
    std::string m_path;  // empty when the folder could not be written
};

// The PID that the lock file at path names, in the HDB form ("      1234\n")
// or the plain form of Qt's lock files ("1234\n<app>\n<host>\n"); nothing
// when the file is missing, unreadable or names no PID.
std::optional<long> lockFilePid(const std::string& path);

}  // namespace tavrin
