#pragma once
// What the main window takes from its surroundings. The program uses the
// defaults; tests point every path at a folder of their own, so that building
// a window never touches the machine's ports, lock files or presets.

#include <string>

struct FormEnvironment {
    std::string port = "COM1";                  // the port the serial link opens
    std::string lockDirectory = "/run/lock";    // UUCP lock files of the serial link
    std::string sysClassTty = "/sys/class/tty"; // where the port chooser's list comes from
    std::string presetPath;                     // Save.ini; empty means tavrin::presetFilePath's place
};
