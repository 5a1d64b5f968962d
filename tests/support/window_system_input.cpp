/*
 * Feeds keyboard and mouse input to Qt's evdev plugins through two pipes made when the one
 * instance is first asked for. The plugins read the read ends named by pluginSpecification, and
 * typeKey and click write encoded events to the write ends. reachesTheApplication tries this once
 * by typing into a line edit it shows, and keeps the answer.
 */
#include "window_system_input.h"

#include "evdev_events.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <linux/input.h>
#include <unistd.h>

#include <vector>

namespace {

using tavrin::testing_support::EvdevEvent;

void writeEvents(int fd, const std::vector<EvdevEvent>& events)
{
    if (!tavrin::testing_support::writeEvdevEvents(fd, events)) ::perror("window system input");
}

}  // namespace

WindowSystemInput& WindowSystemInput::instance()
{
    static WindowSystemInput input;
    return input;
}

WindowSystemInput::WindowSystemInput()
{
    if (::pipe(m_keyboard) != 0 || ::pipe(m_mouse) != 0) ::perror("window system input pipes");
}

WindowSystemInput::~WindowSystemInput()
{
    for (int fd : {m_keyboard[0], m_keyboard[1], m_mouse[0], m_mouse[1]})
        if (fd >= 0) ::close(fd);
}

QByteArray WindowSystemInput::pluginSpecification() const
{
    if (m_keyboard[0] < 0 || m_mouse[0] < 0) return {};
    // The plugins take only devices under /dev/; /dev/fd/<n> opens the pipe.
    // Without compression the mouse plugin sends each move as it comes.
    return "evdevkeyboard:/dev/fd/" + QByteArray::number(m_keyboard[0]) + ",evdevmouse:/dev/fd/" +
           QByteArray::number(m_mouse[0]) + ":nocompress";
}

bool WindowSystemInput::reachesTheApplication()
{
    if (m_reaches < 0) {
        QLineEdit probe;
        probe.show();
        probe.activateWindow();
        bool reached = QTest::qWaitForWindowActive(&probe);
        if (reached) {
            typeKey(KEY_1);
            // KEY_1 on a US keyboard types the digit 1, so the field reads "1" only once the
            // queued window-system event has been delivered; up to 3000 ms is allowed.
            reached = QTest::qWaitFor([&] { return probe.text() == QLatin1String("1"); }, 3000);
        }
        // Kept as 1 or 0, so later calls skip the probe.
        m_reaches = reached ? 1 : 0;
    }
    return m_reaches == 1;
}

void WindowSystemInput::typeKey(int linuxKeyCode)
{
    // A press and then a release, each followed by a SYN_REPORT that closes its group of events.
    writeEvents(
        m_keyboard[1],
        {{EV_KEY, linuxKeyCode, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, linuxKeyCode, 0}, {EV_SYN, SYN_REPORT, 0}});
}

void WindowSystemInput::click(QPoint screenPosition)
{
    writeEvents(m_mouse[1], tavrin::testing_support::leftClickAt(screenPosition.x(), screenPosition.y()));
}
