#pragma once
// What the main window takes from its surroundings. The program uses the
// defaults; tests point every path at a folder of their own, so that building
// a window never touches the machine's ports, lock files or presets.

#include "link/serial_link.h"
#include "platform/user_places.h"

#include <functional>
#include <string>

class QWidget;

namespace tavrin {
class RunObserver;
}

struct FormEnvironment {
    // The port the serial link opens at start, as the command line names it;
    // empty for portFromEnvironment.
    std::string port;
    // The port as TAVRIN_PORT names it, for a start without port; empty for
    // the port the user last opened, or "COM1" when none is remembered.
    std::string portFromEnvironment;
    // UUCP lock files of the serial link.
    std::string lockDirectory = tavrin::SerialLink::kDefaultLockDirectory;
    // Where the port chooser's list comes from.
    std::string sysClassTty = tavrin::kSysClassTty;
    // Where serial devices come and go, which the port chooser watches.
    std::string deviceFolder = tavrin::kDeviceFolder;
    // Where a virtual controller (tavrin-controller) keeps its link, which
    // the port chooser lists while it runs; empty for none.
    std::string runtimeFolder = tavrin::userRuntimeFolder().string();
    // The user's settings: the port last opened. Empty for the user's own
    // settings file (tavrin::settingsFilePath).
    std::string settingsPath;
    // Save.ini; empty means tavrin::defaultPresetFile().
    std::string presetPath;
    // Hears every programming run of the window as it goes, besides the
    // window's own listeners; for a test that follows the run.
    tavrin::RunObserver* runObserver = nullptr;
    // Called with the window when a run ends while another window is active,
    // in place of QApplication::alert; for a test that sees the request.
    std::function<void(QWidget& window)> askForAttention;
};
