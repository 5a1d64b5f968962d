#pragma once
// The one rule for symbolic links at the names of the files that the programs
// keep (Save.ini, tavrin.conf, runs.log and the lock files beside them) and of
// those they only look at (another program's lock file, what /sys and /proc
// tell), for reading and writing alike.
//
// A file that a person keeps and may arrange, the presets and the settings,
// is reached through a link at its name when the effective user or root
// made the link, as the kernel's protected_symlinks rule has it in a shared
// folder: a person links Save.ini into a synced folder on purpose, while
// another user's link could send this user's reads and writes (or root's) to
// a file of that user's choosing. Every link of the chain is judged so, each
// relative one read from the folder of the link that holds it, and a chain
// of more than 40 fails as the kernel's does (ELOOP).
//
// A file that stands for its name is never reached through a link, whoever
// made it: a lock file, at which every writer must meet the others; the
// record, which is moved aside by its name when it is full; a file that
// another program keeps. A link there would make the name stand for a file
// that the link can change between one opener and the next.

#include <string>

namespace tavrin {

enum class Links {
    followTrusted,  // the presets and the settings
    notFollowed,    // lock files, the record, other programs' files
};

// The path at which the chain of links at path ends under followTrusted:
// path itself when no link is at its name; for a chain that ends at nothing,
// the path it would end at, so that a save through a dangling link creates
// the file the link names. Throws RefusedFile (file_read.h) for a link of
// another user, std::system_error for a chain too long or a link that
// cannot be read.
std::string followTrustedLinks(const std::string& path);

// The way to path walked one name at a time, every link on it judged by the
// rule for what a person keeps, in its folders as well as at its name: a
// device reached through a link of another user (in a folder of /tmp that
// they made first, say) could be a terminal of theirs.
struct TrustedPath {
    // The deepest path reached, every link on the way resolved.
    std::string reached;
    // Whether the walk reached the whole path. Where it did not, error tells
    // why: ENOENT for a name missing on the way, ENOTDIR for something
    // other than a folder with names after it, or the errno of the look.
    bool whole = true;
    int error = 0;
};
// Throws RefusedFile (file_read.h) for a link of another user, naming it,
// std::system_error (ELOOP) for more than 40 links. A relative path is
// walked from the working folder. Opens nothing.
TrustedPath followTrustedPath(const std::string& path);

}  // namespace tavrin
