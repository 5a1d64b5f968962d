#include "ui/port_policy.h"

#include "link/open_failure.h"
#include "link/serial_link.h"
#include "ui/control_placing.h"
#include "ui/main_window_layout_tables.h"
#include "ui/port_memory.h"
#include "ui/window_language.h"
#include "widgets/connection_light.h"
#include "widgets/port_chooser.h"
#include "widgets/styled_button.h"

#include <QCoreApplication>

#include <iostream>

namespace layout = tavrin::layout;

PortPolicy::PortPolicy(tavrin::SerialLink& link, const MainWindowControls& controls, std::string lockDirectory,
                       QString settingsPath, const StartPort& startPort, tavrin::PortPlaces ports)
    : m_link(link), m_controls(controls), m_lockDirectory(std::move(lockDirectory)),
      m_settingsPath(std::move(settingsPath)), m_places(std::move(ports)), m_hangupWatcher(link)
{
    m_origin = tavrin::portAtStart(startPort.commandLine, "--port", startPort.environment,
                                   rememberedPort(m_settingsPath).toStdString(), m_settingsPath.toStdString());
    m_link.SetPort(m_origin.port);
}

bool PortPolicy::openAtStart()
{
    try {
        m_link.SetConnected(true);
        return true;
    } catch (const std::exception& failure) {
        explainOpenFailure(failure);
        return false;
    }
}

void PortPolicy::toggle()
{
    if (m_link.Connected())
        m_link.SetConnected(false);
    else
        openChosenPort();
}

void PortPolicy::openChosenPort()
{
    try {
        m_link.SetConnected(true);
    } catch (const std::exception& failure) {
        explainOpenFailure(failure);
        throw;
    }
    // Only a port the user opened is kept for the next start: one given on
    // the command line is for that run.
    rememberPort(m_settingsPath, QString::fromStdString(tavrin::portToRemember(m_link.Port(), m_places.deviceFolder)));
}

void PortPolicy::choose(int index, bool held)
{
    if (index < 0) return;
    if (held) {
        // The run goes on to the port it started on, which the chooser shows again.
        m_controls.cbb1->showPort(m_link.Port());
        return;
    }
    const std::string chosen = m_controls.cbb1->portAt(index);
    const tavrin::PortOrigin choice{
        tavrin::PortOrigin::Kind::Chosen, m_controls.cbb1->itemText(index).toStdString(), {}};
    // A closed link takes the choice at its next open.
    if (!m_link.Connected()) {
        m_link.SetPort(chosen);
        m_origin = choice;
        return;
    }
    // Its kernel name, or the /dev/serial/by-id link it was remembered by.
    if (tavrin::sameDevice(tavrin::devicePathForPort(chosen), m_link.devicePath())) return;
    // An open link moves to the chosen port at once, so that what the chooser
    // shows is where the frames go.
    try {
        m_link.SetConnected(false);
    } catch (...) {
        m_controls.cbb1->showPort(m_link.Port());  // still open on the old port
        throw;
    }
    m_link.SetPort(chosen);
    m_origin = choice;
    openChosenPort();
}

void PortPolicy::opened()
{
    m_controls.CVBbtn1->setText(windowText(layout::kClosePortCaption));
    m_controls.cbb1->showOpenedPort(m_link.Port());
    m_controls.cmld1->setToolTip({});  // the last failure's explanation no longer holds
    m_hangupWatcher.follow();
}

void PortPolicy::closed()
{
    m_controls.CVBbtn1->setText(windowText(layout::kOpenPortCaption));
    m_hangupWatcher.follow();
}

void PortPolicy::explainOpenFailure(const std::exception& failure)
{
    // The boxes keep their fixed texts; a user who started the program from
    // a terminal learns there why the port did not open, and what to do
    // about it. One who started it from a desktop menu has no terminal: the
    // same lines are the light's tooltip, where that user can see them.
    const auto* portFailure = dynamic_cast<const tavrin::EComPort*>(&failure);
    if (!portFailure) {
        m_controls.cmld1->setToolTip({});
        return;
    }
    const std::string lines = tavrin::explainOpenFailure({}, m_link.devicePath(), *portFailure, m_lockDirectory);
    const std::string prefix = QCoreApplication::applicationName().toStdString() + ": ";
    std::string prefixed;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t lineEnd = lines.find('\n', at);
        const std::size_t end = lineEnd == std::string::npos ? lines.size() : lineEnd + 1;
        prefixed += prefix + lines.substr(at, end - at);
        at = end;
    }
    // Where the name came from and which ports there are would crowd the
    // light's tooltip; on a terminal they tell what to choose instead.
    std::cerr << prefixed << tavrin::explainPortOrigin(QCoreApplication::applicationName().toStdString(), m_origin)
              << tavrin::listPortsThere(QCoreApplication::applicationName().toStdString(), m_places);
    m_controls.cmld1->setToolTip(QString::fromStdString(lines).trimmed());
}
