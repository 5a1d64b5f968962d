#include "widgets/port_chooser.h"

#include "link/port_names.h"
#include "link/virtual_port.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>

namespace {

// A device comes with several changes in a row (its sysfs entry, its driver
// link, its node in /dev, udev's symlinks); the list is read once they have
// settled rather than at each.
constexpr int kSettleMs = 150;

// Named after its link, which says plainly that no hardware is behind it.
constexpr char kVirtualPortEntry[] = "virtual-controller";

}  // namespace

PortChooser::PortChooser(std::string sysClassTty, std::string deviceFolder, Describe describe, QWidget* parent)
    : QComboBox(parent), m_sysClassTty(std::move(sysClassTty)), m_deviceFolder(std::move(deviceFolder)),
      m_describe(std::move(describe))
{
    // The kernel tells of new and vanished files through inotify; sysfs itself
    // sends nothing, but every serial port also has its node in /dev.
    for (const std::string& folder : {m_sysClassTty, m_deviceFolder}) watchFolder(folder);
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

void PortChooser::watchFolder(const std::string& folder)
{
    const QString path = QString::fromStdString(folder);
    if (QDir(path).exists() && !m_watcher.directories().contains(path)) m_watcher.addPath(path);
}

void PortChooser::listVirtualPort(std::string runtimeFolder)
{
    m_runtimeFolder = std::move(runtimeFolder);
    refresh();
}

std::string PortChooser::portAt(int index) const
{
    if (!m_virtualPort.empty() && static_cast<std::size_t>(index) == m_ports.size()) return m_virtualPort;
    return m_deviceFolder + "/" + m_ports.at(static_cast<std::size_t>(index));
}

void PortChooser::showPort(const std::string& port)
{
    m_shownDevice = tavrin::devicePathForPort(port);
    setCurrentIndex(indexOfShownPort());
}

int PortChooser::indexOfShownPort() const
{
    const int index = tavrin::portChooserIndex(m_ports, m_shownDevice, m_deviceFolder);
    // The virtual port is opened by its link or by the device the program
    // printed; either shows its entry.
    if (index < 0 && !m_virtualPort.empty() && tavrin::sameDevice(m_shownDevice, m_virtualPort))
        return static_cast<int>(m_ports.size());
    return index;
}

void PortChooser::refresh()
{
    std::vector<std::string> ports = tavrin::ListSerialPorts(m_sysClassTty);
    std::string virtualPort;
    if (!m_runtimeFolder.empty()) {
        // Once the folder is there (the first virtual controller makes it and
        // it stays), a controller that starts or ends is seen at once; until
        // then, when the list opens.
        watchFolder(m_runtimeFolder);
        virtualPort = tavrin::liveVirtualPort(m_runtimeFolder);
    }
    if (ports != m_ports || virtualPort != m_virtualPort) {
        // Rebuilding the entries is the program's doing, not the user's choice.
        const QSignalBlocker quiet(this);
        clear();
        for (const std::string& port : ports) {
            addItem(QString::fromStdString(port));
            if (m_describe) setItemData(count() - 1, m_describe(port), Qt::ToolTipRole);
        }
        m_ports = std::move(ports);
        m_virtualPort = std::move(virtualPort);
        if (!m_virtualPort.empty()) {
            addItem(QString::fromUtf8(kVirtualPortEntry));
            const QString device = QFileInfo(QString::fromStdString(m_virtualPort)).symLinkTarget();
            setItemData(count() - 1,
                        QStringLiteral("Virtual controller (tavrin-controller) on %1: no hardware").arg(device),
                        Qt::ToolTipRole);
        }
    }
    setCurrentIndex(indexOfShownPort());
}

void PortChooser::showPopup()
{
    refresh();
    QComboBox::showPopup();
}
