#pragma once
// Internal to the link: the UUCP lock file by which serial programs that use
// neither flock nor TIOCEXCL (minicom, Qt-based tools) keep each other off a
// port. The lock folder (/run/lock) is writable by every local user, so what
// is found at a lock file's name is never trusted.

#include <functional>
#include <string>

namespace tavrin {

class UucpLock {
public:
    // Takes <lockDirectory>/<lockFileName> for this process, writing its PID in
    // HDB form (ten characters, right-aligned, then a newline). A lock file
    // whose process is no longer running is stale: it is removed and taken
    // over. Throws EComPort(OpenDevice, EBUSY, OpenRefusal::LockFile) while a
    // running process of any user, this one included (a second link), holds
    // it, and while anything other than a lock file is at its name (see
    // inspectLockFile), which is left as it is. Where the folder cannot be
    // written, nothing is taken and nothing is thrown.
    // beforeTakeOver, for tests, runs between the look at a stale lock file
    // and its take-over, where another program may act.
    UucpLock(const std::string& lockDirectory, const std::string& lockFileName,
             const std::function<void()>& beforeTakeOver = {});
    ~UucpLock();  // removes the file if it was taken
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // The lock file taken; "" when the folder could not be written.
    const std::string& path() const { return m_path; }

private:
    std::string m_path;  // empty when the folder could not be written
};

// What is at a lock file's name, found without following a link, without an
// open that can wait and reading only the file's first bytes.
struct LockFileState {
    enum class Kind {
        Missing,   // nothing
        Held,      // a lock file naming a running process (of any user)
        Stale,     // a lock file naming a process that is no longer running
        InTheWay,  // anything else; it counts as held and is never removed
    };
    Kind kind = Kind::Missing;
    // Held, Stale: the process the file names, in the HDB form ("      1234\n")
    // or the plain form of Qt's lock files ("1234\n<app>\n<host>\n").
    long pid = 0;
    // InTheWay: what is there, for a person ("a FIFO, not a lock file", "a
    // regular file that holds no process number", ...).
    std::string what;
};
LockFileState inspectLockFile(const std::string& path);

}  // namespace tavrin
