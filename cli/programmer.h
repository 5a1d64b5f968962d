#pragma once
// One run of tavrin-program: the entries of a Save.ini section programmed
// into one IO through the window's own programming run, or only shown (dry
// run). A stop signal (StopSignals) ends the run before its next frame: at
// once during a pause, after the frame on the line during a write.

#include "cli/command_line.h"
#include "cli/stop_signals.h"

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

// Runs options into out (progress, or the dry run's frames) and err
// (messages); appends the run to recordFile unless it is a dry run.
ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err,
                         bool outIsTerminal, const std::filesystem::path& recordFile, StopSignals& stops);

}  // namespace tavrin::cli
