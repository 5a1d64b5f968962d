#pragma once
// Whole-file reads and atomic whole-file replacement, for a small file that
// several processes may change at once. Failures are std::system_error with
// the errno of the step that failed.

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The whole content of the regular file at path; nullopt when nothing exists
// there. Throws std::system_error when something exists but cannot be read,
// a directory or a device included. Never blocks on a FIFO.
std::optional<std::string> readWholeFile(const std::string& path);

// Replaces the file at path with bytes so that every reader sees either the
// old content or the new, never a mixture, and the new content is on disk when
// this returns: a temporary file in the same folder is written, flushed,
// renamed over path, and the folder flushed. The file keeps the permission
// bits of the one it replaces (0644 for a new file). On any failure before the
// rename the file at path is left as it was and the temporary is removed; a
// failure to flush the folder after the rename is reported as well, though the
// new content is then in place.
void replaceFileAtomically(const std::string& path, std::string_view bytes);

// Holds an exclusive flock on lockPath, created if missing, from construction
// to destruction. Serialises the read-change-replace of cooperating writers;
// the lock must be a file of its own, since each replacement puts a new inode
// at the data file's path. Throws std::system_error when the lock file cannot
// be opened or locked.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::string& lockPath);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    int m_fd = -1;
};

}  // namespace tavrin
