#pragma once
// The exit statuses of tavrin-program, as --help, the manual page and the
// README give them.

namespace tavrin::cli {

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

// A run of several IOs (or units) ends with the status of the worst that
// happened to any of them, the first of: interrupted (130), a failed write
// (5), a refused entry (4), an IO with nothing to send (6); 0 only when every
// IO asked for was programmed. Of a and b, the one that comes first so.
ExitStatus worseStatus(ExitStatus a, ExitStatus b);

}  // namespace tavrin::cli
