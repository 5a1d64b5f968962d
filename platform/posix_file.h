#pragma once
// Internal to the file services on POSIX systems (file_read, safe_file,
// append_log): the steps they share of looking at, opening, locking and
// reading a file. Failures are std::system_error with the errno of the step,
// or RefusedFile.

#include "platform/file_lock_posix.h"
#include "platform/file_read.h"
#include "platform/posix_call.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace tavrin::posix {

[[noreturn]] void refuse(const std::string& what, int error);

struct stat statOf(int fd);

std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// Whether a link that user made may be followed (file_links.h): the
// effective user's own and root's.
bool isTrustedLinkOwner(uid_t user);

// RefusedFile, with what is there in its text, unless info is a regular file.
void refuseAnythingButAFile(const std::string& path, const struct stat& info);
// RefusedFile (EFBIG) when size is past maxBytes.
void refuseHugeFile(const std::string& path, std::size_t size, std::size_t maxBytes = kMaxWholeFileBytes);

// Opens the regular file at path, which must not be a link, with access
// (O_RDONLY, O_RDWR); a closed descriptor when nothing is there. Whatever
// else is there is looked at but never opened: even an open with O_NONBLOCK
// does things to a device (a serial port raises its lines).
FileDescriptor openRegular(const std::string& path, int access);

// Whether path, not followed when it is a link, names the file that info
// tells of: a writer may have put another in its place meanwhile.
bool namesFile(const std::string& path, const struct stat& info);

enum class LockFailure { fails, isIgnored };

// Opens the regular file at path and flocks it (lockKind LOCK_SH or LOCK_EX).
// A replacing writer may put a new file at the path while this waits for the
// lock, so the lock is taken again until it is held on the file that the
// path names. Gives a closed descriptor when nothing is there. Anyone who may
// open the file may hold a lock on it for ever, so the wait is bounded: a
// lock failure that isIgnored gives the file unlocked. A writer's waits go
// into its wait, so that they are bounded together (file_lock_posix.h).
FileDescriptor openLocked(const std::string& path, int access, int lockKind,
                          LockFailure lockFailure = LockFailure::fails, LockWait* wait = nullptr);

// The file from its current offset, which callers leave at the start, up to
// maxBytes: refused past that (RefusedFile, EFBIG) unless cut, when what
// goes past is left unread.
std::string readAll(int fd, const std::string& path, std::size_t maxBytes = kMaxWholeFileBytes, bool cut = false);

}  // namespace tavrin::posix
