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
    kInterrupted = 130,
};

}  // namespace tavrin::cli
