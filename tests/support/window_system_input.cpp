#include "window_system_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

namespace {

struct Event {
    int type;
    int code;
    int value;
};

// One write, so that the plugin reads whole events (a pipe takes up to
// PIPE_BUF bytes at once).
void writeEvents(int fd, const std::vector<Event>& events)
{
    std::vector<input_event> raw;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    for (const Event& e : events) {
        input_event event{};
        event.time = now;
        event.type = static_cast<__u16>(e.type);
        event.code = static_cast<__u16>(e.code);
        event.value = e.value;
        raw.push_back(event);
    }
    const auto size = static_cast<ssize_t>(raw.size() * sizeof(input_event));
    if (::write(fd, raw.data(), static_cast<size_t>(size)) != size) ::perror("window system input");
}

// Further than any screen reaches: the mouse plugin keeps the pointer on the
// screen, so this brings it to the top-left corner from wherever it was.
constexpr int kFarAway = 100000;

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
            reached = QTest::qWaitFor([&] { return probe.text() == QLatin1String("1"); }, 3000);
        }
        m_reaches = reached ? 1 : 0;
    }
    return m_reaches == 1;
}

void WindowSystemInput::typeKey(int linuxKeyCode)
{
    writeEvents(m_keyboard[1], {{EV_KEY, linuxKeyCode, 1},
                                {EV_SYN, SYN_REPORT, 0},
                                {EV_KEY, linuxKeyCode, 0},
                                {EV_SYN, SYN_REPORT, 0}});
}

void WindowSystemInput::click(QPoint screenPosition)
{
    writeEvents(m_mouse[1], {{EV_REL, REL_X, -kFarAway},
                             {EV_REL, REL_Y, -kFarAway},
                             {EV_SYN, SYN_REPORT, 0},
                             {EV_REL, REL_X, screenPosition.x()},
                             {EV_REL, REL_Y, screenPosition.y()},
                             {EV_SYN, SYN_REPORT, 0},
                             {EV_KEY, BTN_LEFT, 1},
                             {EV_SYN, SYN_REPORT, 0},
                             {EV_KEY, BTN_LEFT, 0},
                             {EV_SYN, SYN_REPORT, 0}});
}
