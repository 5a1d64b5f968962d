#pragma once
// What the window does with its serial port, apart from writing frames: the
// port it opens at start, the open/close button, a choice in the port
// chooser while the link is open or closed, a failed open explained on the
// connection light and on standard error, the port remembered for the next
// start, and a device that goes away (the hang-up watcher). The window's
// handlers call into it; their failures reach the window's error box.

#include "link/open_failure.h"
#include "link/port_inventory.h"
#include "ui/hangup_watcher.h"
#include "ui/main_window_controls.h"

#include <QString>

#include <string>

namespace tavrin {
class SerialLink;
}

class PortPolicy {
public:
    // The names of a port for the start that the window is given.
    struct StartPort {
        std::string commandLine;  // --port
        std::string environment;  // TAVRIN_PORT's value
    };

    // Sets link to the port of start by the programs' one rule
    // (tavrin::portAtStart): the command line's, else the environment's,
    // else the port remembered in settingsPath, else "COM1". controls are
    // read from the first call on, once the window has built them. ports is
    // where the ports are, for a failed open's explanation and for the link
    // under <deviceFolder>/serial/by-id by which an opened port is
    // remembered.
    PortPolicy(tavrin::SerialLink& link, const MainWindowControls& controls, std::string lockDirectory,
               QString settingsPath, const StartPort& startPort, tavrin::PortPlaces ports);

    // Start-up's open. False when it failed, whatever the failure: the
    // light's tooltip then says why.
    bool openAtStart();

    // The open/close button: closes an open link, else opens it and
    // remembers its port. Throws the link's failure; an open's failure is
    // explained first.
    void toggle();

    // A choice of the entry index in the port chooser. While held (a run in
    // progress) the chooser shows the link's port again. A closed link takes
    // the choice at its next open; an open one moves to it at once, and
    // should the chosen port not open, stays closed on it, so that "打开串口"
    // tries it again. Throws the failure of the move.
    void choose(int index, bool held);

    // The link has opened or closed: the button's caption, the light's
    // tooltip and the hang-up watcher follow.
    void opened();
    void closed();

    // While held (a run in progress), a device that goes is left for the
    // next write to find; released, one that went meanwhile is acted on.
    void holdHangups(bool held) { m_hangupWatcher.setHeld(held); }

private:
    // Opens the link on its port, explaining a failure, and remembers the
    // port for the next start: by its adapter's /dev/serial/by-id link where
    // it has one, so that two adapters plugged back in the other order are
    // not swapped.
    void openChosenPort();
    // The tooltip of the light after a failed open.
    void explainOpenFailure(const std::exception& failure);

    tavrin::SerialLink& m_link;
    const MainWindowControls& m_controls;
    std::string m_lockDirectory;
    QString m_settingsPath;
    tavrin::PortPlaces m_places;
    tavrin::PortOrigin m_origin;  // where the link's port name came from
    HangupWatcher m_hangupWatcher;
};
