#include "ui/run_progress.h"

#include "ui/main_window_layout_tables.h"
#include "ui/window_language.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace {

// Any path will do: listeners match the interface and member, and tell
// programs apart by the application's URI.
constexpr char kLauncherEntryPath[] = "/io/github/tavrin/Tavrin/LauncherEntry";

}  // namespace

RunProgress::RunProgress(QWidget& window, AskForAttention askForAttention)
    : m_window(window), m_askForAttention(std::move(askForAttention))
{}

void RunProgress::begin(QWidget& clicked, int frames)
{
    m_clicked = &clicked;
    m_frames = frames;
    m_sent = 0;
    m_running = true;
    publish(true);
}

void RunProgress::frameSent(int, const tavrin::Bytes&, bool)
{
    if (!m_running) return;
    ++m_sent;
    publish(true);
    describe(windowText(tavrin::layout::kRunProgressDescription).arg(m_sent).arg(m_frames));
}

void RunProgress::entryRefused(int, const std::string&) { end(); }

void RunProgress::writeFailed(int, const tavrin::Bytes&, const std::string&) { end(); }

void RunProgress::end()
{
    if (!m_running) return;
    m_running = false;
    publish(false);
    describe({});
    // A run of a few seconds is easily left for another window; the taskbar
    // then shows that it is over.
    if (m_window.isActiveWindow()) return;
    if (m_askForAttention)
        m_askForAttention(m_window);
    else
        QApplication::alert(&m_window);
}

void RunProgress::publish(bool visible) const
{
    // Docks find the program by its desktop entry; without one there is no
    // entry to show the progress on.
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (desktopEntry.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage update =
        QDBusMessage::createSignal(QString::fromLatin1(kLauncherEntryPath),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const double progress = m_frames > 0 ? static_cast<double>(m_sent) / m_frames : 0.0;
    update << QStringLiteral("application://%1.desktop").arg(desktopEntry)
           << QVariantMap{{QStringLiteral("progress"), progress}, {QStringLiteral("progress-visible"), visible}};
    bus.send(update);
}

void RunProgress::describe(const QString& description) const
{
    if (m_clicked) m_clicked->setAccessibleDescription(description);
}
