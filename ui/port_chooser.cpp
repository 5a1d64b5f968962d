#include "ui/port_chooser.h"

#include "link/port_names.h"

#include <QDir>
#include <QSignalBlocker>

namespace {

// A device comes with several changes in a row (its sysfs entry, its driver
// link, its node in /dev, udev's symlinks); the list is read once they have
// settled rather than at each.
constexpr int kSettleMs = 150;

}  // namespace

PortChooser::PortChooser(std::string sysClassTty, std::string deviceFolder, Describe describe, QWidget* parent)
    : QComboBox(parent),
      m_sysClassTty(std::move(sysClassTty)),
      m_deviceFolder(std::move(deviceFolder)),
      m_describe(std::move(describe))
{
    // The kernel tells of new and vanished files through inotify; sysfs itself
    // sends nothing, but every serial port also has its node in /dev.
    for (const std::string& folder : {m_sysClassTty, m_deviceFolder})
        if (QDir(QString::fromStdString(folder)).exists()) m_watcher.addPath(QString::fromStdString(folder));
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_settle, &QTimer::timeout, this, &PortChooser::refresh);
    // Before anyone else hears of the choice, so that a refresh made by a
    // handler of the choice keeps it.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) m_shownDevice = portAt(index);
    });
    refresh();
}

std::string PortChooser::portAt(int index) const
{
    return m_deviceFolder + "/" + m_ports.at(static_cast<std::size_t>(index));
}

void PortChooser::showPort(const std::string& port)
{
    m_shownDevice = tavrin::devicePathForPort(port);
    setCurrentIndex(indexOfShownPort());
}

int PortChooser::indexOfShownPort() const
{
    return tavrin::portChooserIndex(m_ports, m_shownDevice, m_deviceFolder);
}

void PortChooser::refresh()
{
    std::vector<std::string> ports = tavrin::ListSerialPorts(m_sysClassTty);
    if (ports != m_ports) {
        // Rebuilding the entries is the program's doing, not the user's choice.
        const QSignalBlocker quiet(this);
        clear();
        for (const std::string& port : ports) {
            addItem(QString::fromStdString(port));
            if (m_describe) setItemData(count() - 1, m_describe(port), Qt::ToolTipRole);
        }
        m_ports = std::move(ports);
    }
    setCurrentIndex(indexOfShownPort());
}

void PortChooser::showPopup()
{
    refresh();
    QComboBox::showPopup();
}
