#include "ui/window_run_host.h"

#include "ui/window_language.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {
// A precise timer can still be late by whatever the event loop is busy with
// when it fires (a repaint), so the loop hands back a little early and the
// rest is slept off exactly.
constexpr int kExactTailMs = 2;
}  // namespace

void WindowRunHost::Pause(int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (m_stopped) return;
    if (milliseconds > kExactTailMs) {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(milliseconds - kExactTailMs);
        m_pauseLoop = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_pauseLoop = nullptr;
    }
    // A stop that came while the loop ran (a signal's handler) cuts the
    // pause short; one that came during the frame's write is seen above.
    if (m_stopped) return;
    std::this_thread::sleep_until(deadline);
}

void WindowRunHost::stop()
{
    m_stopped = true;
    if (m_pauseLoop) m_pauseLoop->quit();
}

void WindowRunHost::ShowMessage(const std::string& text)
{
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::restoreOverrideCursor();
    m_showMessage(shownMessage(text));
    if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

void dispatchHeldInput()
{
    // Under xcb, input held back by a wait is replayed only when something
    // wakes the dispatcher; without this a click could fire on the next mouse
    // move instead of now.
    if (auto* dispatcher = QCoreApplication::eventDispatcher()) dispatcher->wakeUp();
    QCoreApplication::processEvents();
}
