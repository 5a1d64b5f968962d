#pragma once
// Whole-file reads and safe whole-file changes of a small file that several
// processes may read and change at once. Failures are std::system_error with
// the errno of the step that failed.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// How a replacing change makes its new copy of the file.
enum class TemporaryFile {
    // An unnamed file (O_TMPFILE) that only gets a name just before it is
    // renamed into place; a named one where the file system offers none.
    unnamedWhereOffered,
    // Always a named file from the start.
    named,
};

// The whole content of the regular file at path; nullopt when nothing exists
// there. Throws std::system_error when something exists but cannot be read,
// a folder or a device included. Never blocks on a FIFO. Waits while a change
// in place is under way, so it never sees one half done.
std::optional<std::string> readWholeFile(const std::string& path);

// Gives the file's new whole content from its old (empty when it is missing).
using ContentChange = std::function<std::string(std::string_view old)>;

// Changes the file at path so that every reader sees either the old content or the new, and the new
// content is on disk when this returns. Writers in any number of processes
// take turns. Throws std::system_error and leaves the file as it was when:
// the file exists and this process may not write it (a file without any
// write bit is refused even where the process could override that), the
// change throws, or any step fails before the new content is in place.
//
// A symbolic link at path stays as it is: the change goes to the file that
// its chain of links ends at, each relative link read from the folder of the
// link that holds it, found afresh on every call; a chain that ends at nothing
// creates the file it names there, and one of more than 40 links fails with
// ELOOP.
//
// Normally the new content goes to a temporary file beside the file, which is
// then renamed over it, and keeps the old file's mode and, where the process
// may set them, its owner and group; a new file gets mode 0644. The writers
// take turns on a lock file, the file's path with ".lock", and the first to
// hold it removes the temporaries that killed writers left: their names are
// the file's own followed by ".<writer's process id>.<6 letters or digits>".
//
// A file that this process may write in a folder that it may not is changed
// in place instead, under an exclusive flock on the file itself: room for the
// new content is claimed first, so that a full disk stops the change before
// any byte of it is written, but an I/O error in the middle of the write
// leaves the file half changed.
void changeWholeFile(const std::string& path, const ContentChange& change,
                     TemporaryFile temporary = TemporaryFile::unnamedWhereOffered);

}  // namespace tavrin
