#pragma once
// Keyboard and mouse input that takes the road a real device's input takes.
// QTest's events are delivered at once, even to a window inside a loop that
// runs with QEventLoop::ExcludeUserInputEvents, so they cannot show what such
// a loop holds back. Qt's evdev input plugins read input events from a device
// file and queue them as window-system events, the queue that the loop holds
// back; here the device files are pipes that the test writes.
//
// The plugins are loaded once, as the application is made, so there is one
// input for the process and its main() sets it up before the QApplication.

#include <QByteArray>
#include <QPoint>

class WindowSystemInput {
public:
    static WindowSystemInput& instance();

    // For QT_QPA_GENERIC_PLUGINS; empty when the pipes could not be made.
    QByteArray pluginSpecification() const;

    // Whether input written here reaches the application: the plugins are
    // installed and can open the pipes. Found out once, by typing into a
    // field of its own; needs the application.
    bool reachesTheApplication();

    // Press and release of a key of a US keyboard, by its Linux key code
    // (KEY_A, KEY_SPACE from <linux/input-event-codes.h>); it goes to the
    // focus widget of the active window.
    void typeKey(int linuxKeyCode);
    // Left button pressed and released at a point of the screen.
    void click(QPoint screenPosition);

    WindowSystemInput(const WindowSystemInput&) = delete;
    WindowSystemInput& operator=(const WindowSystemInput&) = delete;

private:
    WindowSystemInput();
    ~WindowSystemInput();

    int m_keyboard[2] = {-1, -1};  // read end for the plugin, write end for the test
    int m_mouse[2] = {-1, -1};
    int m_reaches = -1;  // unknown until asked
};
