#pragma once
// The port chooser cbb1: the machine's serial ports, read again each time its
// popup opens and whenever a port may have come or gone, so that an adapter
// plugged in after start shows without a restart and a pulled one leaves the
// list. The port it shows stays shown by name while others come and go, and
// comes back into view when its device returns. Each entry's tooltip says
// what the port is, where the machine knows (a USB adapter's maker and
// product). A virtual controller (tavrin-controller) that runs is listed
// last, as "virtual-controller", by its link in the user's runtime folder.

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class PortChooser final : public QComboBox {
    Q_OBJECT

public:
    // What portName is, for its tooltip; empty when nothing is known.
    using Describe = std::function<QString(const std::string& portName)>;

    // sysClassTty is where the list comes from (ListSerialPorts) and
    // deviceFolder (/dev) where the entries' devices are; a change in either
    // reads the list again.
    PortChooser(std::string sysClassTty, std::string deviceFolder, Describe describe, QWidget* parent = nullptr);

    // The port that entry index stands for: its device's path.
    std::string portAt(int index) const;

    // Shows the entry that names the same device as port (any name the link
    // takes), or none while no entry does; a later read of the list shows it
    // once it is there.
    void showPort(const std::string& port);

    // Shows port, which the link has just opened. A port that no entry names
    // (a pseudo-terminal, such as the one tavrin-controller prints) is listed
    // last by its name as given, for as long as it is the port shown and its
    // device is there, so that the chooser never hides where the frames go.
    void showOpenedPort(const std::string& port);

    // Lists the virtual controller that keeps its link in runtimeFolder
    // (link/virtual_port.h) while it runs, and reads the list again.
    void listVirtualPort(std::string runtimeFolder);

    // Reads the list again at once.
    void refresh();

    void showPopup() override;

private:
    int indexOfShownPort() const;
    // m_openedPort when it is to be listed along with ports and virtualPort, else "".
    std::string openedPortToList(const std::vector<std::string>& ports, const std::string& virtualPort) const;
    void watchFolder(const std::string& folder);

    std::string m_sysClassTty;
    std::string m_deviceFolder;
    Describe m_describe;
    std::vector<std::string> m_ports;  // the entries, in order
    std::string m_shownDevice;         // kept while its entry is gone
    std::string m_runtimeFolder;       // where a virtual controller's link is looked for
    std::string m_virtualPort;         // its link, an entry after the ports; empty while none runs
    std::string m_openedPort;          // the port last opened, as given
    std::string m_listedOpenedPort;    // the last entry, when it is an opened port no other entry names
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
