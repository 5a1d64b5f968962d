#pragma once
// The exit statuses of tavrin-program, as --help, the manual page and the
// README give them.

namespace tavrin::cli {

// Several IOs in one run end with the status of the worst that happened to
// any of them: interrupted, then a failed write, a refused entry, an IO with
// nothing to send; 0 only when every IO asked for was programmed.
enum ExitStatus : int {
    kAllSent = 0,
    kUsage = 2,
    kPortNotOpened = 3,
    kEntryRefused = 4,
    kWriteFailed = 5,
    kNothingToSend = 6,
    kFileDeparts = 7,   // --check: a line of the file changes what a run sends, and no entry is refused
    kSectionThere = 8,  // --new-section: the file has that section already; nothing written
    kInterrupted = 130,
};

}  // namespace tavrin::cli
