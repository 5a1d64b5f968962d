#pragma once
// What a programming run needs of the window: the inter-frame pause and the
// message box. The pause holds the user's input back (so no second run can
// start and no field can change under the run) while the window keeps
// painting and answering the window system.

#include "core/programming.h"

#include <QString>

#include <functional>

class QEventLoop;

class WindowRunHost final : public tavrin::RunHost {
public:
    using MessageBox = std::function<void(const QString&)>;
    explicit WindowRunHost(MessageBox showMessage) : m_showMessage(std::move(showMessage)) {}

    // Returns at the deadline, not before; mouse, keys and close requests that
    // arrive meanwhile wait until the run has ended. Once stop() has been
    // called it returns at once, or from the pause in progress.
    void Pause(int milliseconds) override;
    // From stop() on: the run ends before its next frame.
    bool stopRequested() const override { return m_stopped; }
    // The box is shown with the ordinary pointer, even inside a run.
    void ShowMessage(const std::string& text) override;

    // Ends the pause in progress, if any, and every later one: the run stops
    // after the frame on the line. There is no way back.
    void stop();

private:
    MessageBox m_showMessage;
    QEventLoop* m_pauseLoop = nullptr;  // while a pause waits
    bool m_stopped = false;
};

// The wait cursor, for as long as the object lives.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Dispatches at once the input that was held back while waiting.
void dispatchHeldInput();
