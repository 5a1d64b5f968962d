#pragma once
// One run of tavrin-program: the entries of a Save.ini section programmed
// into one IO through the window's own programming run, or only shown (dry
// run). Ctrl+C (SIGINT) and SIGTERM stop the run once the frame on the line
// is written: the caller blocks both before the run and they are taken only
// while the run pauses.

#include "cli/command_line.h"

#include <csignal>
#include <filesystem>
#include <ostream>

namespace tavrin::cli {

enum ExitStatus : int {
    kAllSent = 0,
    kUsage = 2,
    kPortNotOpened = 3,
    kEntryRefused = 4,
    kWriteFailed = 5,
    kInterrupted = 130,
};

// The signals that stop a run, blocked for the whole process.
sigset_t blockStopSignals();

// Runs options into out (progress, or the dry run's frames) and err
// (messages); appends the run to recordFile unless it is a dry run.
ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err,
                         bool outIsTerminal, const std::filesystem::path& recordFile, const sigset_t& stopSignals);

}  // namespace tavrin::cli
