#pragma once
// What the main window takes from its surroundings. The program uses the
// defaults; tests point every path at a folder of their own, so that building
// a window never touches the machine's ports, lock files or presets.

#include "link/serial_link.h"

#include <string>

namespace tavrin {
class RunObserver;
}

struct FormEnvironment {
    // The port the serial link opens.
    std::string port = tavrin::SerialLink::kDefaultPort;
    // UUCP lock files of the serial link.
    std::string lockDirectory = tavrin::SerialLink::kDefaultLockDirectory;
    // Where the port chooser's list comes from.
    std::string sysClassTty = tavrin::kSysClassTty;
    // Save.ini; empty means tavrin::presetFilePath's place.
    std::string presetPath;
    // Hears every programming run of the window as it goes, besides the
    // window's own listeners; for a test that follows the run.
    tavrin::RunObserver* runObserver = nullptr;
};
