#include "ui/hangup_watcher.h"

#include "link/serial_link.h"

#include <QSocketNotifier>

HangupWatcher::HangupWatcher(tavrin::SerialLink& link, QObject* parent) : QObject(parent), m_link(link) {}

HangupWatcher::~HangupWatcher() = default;

void HangupWatcher::follow()
{
    const int fd = m_link.Connected() ? m_link.descriptor() : -1;
    if (m_notifier && m_notifier->socket() == fd) return;
    stop();
    if (fd < 0) return;
    // A read notifier also wakes for a hang-up or an error on the descriptor;
    // bytes that arrive wake it too, and the link discards them.
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_notifier->setEnabled(!m_held);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HangupWatcher::check);
}

void HangupWatcher::setHeld(bool held)
{
    m_held = held;
    if (m_notifier) m_notifier->setEnabled(!held);
}

void HangupWatcher::check()
{
    // Closing notifies the window, which calls follow() and so stop(), from
    // inside this notifier's own signal.
    m_link.closeIfGone();
}

void HangupWatcher::stop()
{
    if (!m_notifier) return;
    m_notifier->setEnabled(false);
    // It may be the notifier whose signal is being delivered right now.
    m_notifier.release()->deleteLater();
}
