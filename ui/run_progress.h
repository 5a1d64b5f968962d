#pragma once
// How far a programming run of the window has come, told where the desktop
// shows such things, since the window itself shows nothing new: the
// launcher entry's progress bar (the com.canonical.Unity.LauncherEntry
// signal that docks and task managers follow), the clicked button's
// accessible description for a screen reader, and at the end, when the
// window is behind another, a request for the user's attention.

#include "core/programming.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class RunProgress final : public tavrin::RunObserver {
public:
    using AskForAttention = std::function<void(QWidget& window)>;

    // window is the program's window; askForAttention, when given, is called
    // in place of QApplication::alert.
    RunProgress(QWidget& window, AskForAttention askForAttention);

    // A run of frames included entries begins from clicked.
    void begin(QWidget& clicked, int frames);
    // The run has ended, however: the progress goes from the desktop and the
    // button, and the user is asked to look if the window is not active.
    // Refusals and failures end it before their box comes up; a second
    // call does nothing.
    void end();

    void frameSent(int entryNumber, const tavrin::Bytes& frame, bool onLine) override;
    void entryRefused(int entryNumber, const std::string& message) override;
    void writeFailed(int entryNumber, const tavrin::Bytes& frame, const std::string& error) override;

private:
    // Sends the launcher entry's progress on the session bus, reached at the
    // first run: a start-up that needs no bus does not wait for one.
    void publish(bool visible) const;
    void describe(const QString& description) const;

    QWidget& m_window;
    AskForAttention m_askForAttention;
    QPointer<QWidget> m_clicked;
    int m_frames = 0;
    int m_sent = 0;
    bool m_running = false;
};
