#pragma once
// Safe whole-file changes of a small file that several processes may read
// and change at once: the one module that changes the files the programs
// keep. Failures are std::system_error with the error of the step that failed
// (RefusedFile, file_read.h, for a file refused for what it is). The file is
// read as file_read.h reads it.

#include "platform/file_read.h"

#include <functional>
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

// Gives the file's new whole content from its old (empty when it is missing).
using ContentChange = std::function<std::string(std::string_view old)>;

// What a program does while a change waits for another writer's turn: called
// about every 50 ms of the wait; false gives the change up, which then fails
// with ECANCELED and leaves the file as it was. A window goes on painting
// with it, and gives up when it is asked to end.
using WhileWaiting = std::function<bool()>;

// Changes the file at path so that every reader sees either the old content or
// the new, and the new content is on disk when this returns. Writers in any
// number of processes take turns; a writer fails when the locks it needs stay
// held by another user's process for about a second, or by this user's own
// processes for about ten: that is the bound of the whole change, however
// many locks it takes. Throws std::system_error and leaves the file as it
// was when: the file exists and this process may not write it (a file without
// any write bit is refused even where the process could override that), the
// change throws, or any step fails, the flush of the new content and of the
// folder included (a change already renamed into place is then put back).
//
// A symbolic link at path stays as it is: the change goes to the file that
// its chain of links ends at by the link rule for the files a person keeps
// (followTrustedLinks, file_links.h), found afresh on every call; a chain
// that ends at nothing creates the file it names there. Root changes nothing in a folder that belongs to another user
// (RefusedFile): it neither creates nor replaces files there; nor, in a
// folder that others may write, a file of another user.
//
// Normally the new content goes to a temporary file beside the file, which is
// then renamed over it, and keeps the old file's mode and, where the process
// may set them, its owner and group; a new file gets mode 0666 less the
// umask. The writers take turns on a lock file, the file's path with ".lock",
// never reached through a link (file_links.h) and used only when it is a
// regular file.
// The first to hold it removes the temporaries that killed writers left: only
// hidden files named ".<file>.tavrin-tmp.<process id>.<6 letters or digits>"
// whose process has ended and that have an owner and mode this module gives
// its temporaries; no file of any other name is ever removed.
//
// A file that this process may write in a folder that it may not is changed
// in place instead, under an exclusive flock on the file itself: room for the
// new content is claimed first, so that a full disk stops the change before
// any byte of it is written, and a write or flush that fails is undone by
// writing the old content back, which a disk failing meanwhile may prevent.
void changeWholeFile(const std::string& path, const ContentChange& change,
                     TemporaryFile temporary = TemporaryFile::unnamedWhereOffered,
                     const WhileWaiting& whileWaiting = {});

}  // namespace tavrin
