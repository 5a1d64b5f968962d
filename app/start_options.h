#pragma once
// The program's command line. It is read before the application object
// exists, so --help, --version and a mistyped option need no display and
// open no port or window.

#include <optional>
#include <string>

namespace tavrin {

// What the command line asks of a window that is to be started.
struct StartOptions {
    // --port NAME: the port opened at start in place of "COM1", in any form
    // the port chooser accepts ("COM3", "ttyUSB0", "/dev/ttyACM0").
    std::optional<std::string> port;
};

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    StartOptions options;  // for Run
    std::string error;     // for Fail: one line without its end of line
};

// Options: -h/--help, -V/--version, -p/--port NAME, read as
// readCommandOptions reads them. The first of --help and --version wins over
// everything after it; an unknown option, a word that is not an option, or
// --port without a name fails (and so does a name that begins with '-' given
// as a word of its own: "--port --help" forgot the name).
CommandLine parseCommandLine(int argc, const char* const argv[]);

// The text --help prints, ending in a line end.
std::string usageText();
// The text --version prints: "tavrin <version>" and a line end.
std::string versionText();

}  // namespace tavrin
