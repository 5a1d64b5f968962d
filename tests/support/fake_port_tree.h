#pragma once
// A machine's serial ports in folders of the test's own: a /sys/class/tty
// laid out as the kernel lays it out (UARTs on the board, USB adapters below
// their USB device with its maker, product and serial number, the console's
// list), a device folder whose nodes are links to pseudo-terminals, one per
// port, and the serial/by-id links below it as udev makes them (relative,
// "../../ttyUSB0").

#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::testing_support {

class FakePortTree {
public:
    FakePortTree()
    {
        std::filesystem::create_directories(classTty());
        std::filesystem::create_directories(deviceFolder() + "/serial/by-id");
        std::filesystem::create_directories(m_root.path() / "bus/platform/drivers/serial8250");
        std::filesystem::create_directories(m_root.path() / "bus/usb-serial/drivers/ftdi_sio");
    }

    std::string classTty() const { return (m_root.path() / "sys/class/tty").string(); }
    std::string deviceFolder() const { return (m_root.path() / "dev").string(); }
    std::string device(const std::string& name) const { return deviceFolder() + "/" + name; }
    std::string byId(const std::string& link) const { return deviceFolder() + "/serial/by-id/" + link; }

    // ttySn on the board, bound to the 8250 driver.
    Pty& addUart(const std::string& name)
    {
        const std::filesystem::path parent = m_root.path() / "sys/devices/platform/serial8250";
        addEntry(name, parent, "platform/drivers/serial8250");
        return plug(name);
    }

    // A USB adapter, its tty below the interface below the USB device that
    // carries what the adapter reports; with a by-id link of that name
    // unless it is empty.
    Pty& addUsbAdapter(const std::string& name, const std::string& maker, const std::string& product,
                       const std::string& serial, const std::string& byIdLink)
    {
        const std::string usbDevice = "1-" + std::to_string(++m_usbDevices);
        const std::filesystem::path usb = m_root.path() / "sys/devices/pci0000:00/usb1" / usbDevice;
        addEntry(name, usb / (usbDevice + ":1.0") / name, "usb-serial/drivers/ftdi_sio");
        std::ofstream(usb / "idVendor") << "0403\n";
        if (!maker.empty()) std::ofstream(usb / "manufacturer") << maker << "\n";
        if (!product.empty()) std::ofstream(usb / "product") << product << "\n";
        if (!serial.empty()) std::ofstream(usb / "serial") << serial << "\n";
        Pty& pty = plug(name);
        if (!byIdLink.empty()) pointById(byIdLink, name);
        return pty;
    }

    // The by-id link of that name leads to the port's device (after a replug
    // the kernel may give an adapter another ttyUSBn).
    void pointById(const std::string& link, const std::string& name) const
    {
        std::filesystem::remove(byId(link));
        std::filesystem::create_symlink("../../" + name, byId(link));
    }

    // <classTty>/console/active, as the kernel writes it.
    void listConsole(const std::string& active) const
    {
        std::filesystem::create_directories(classTty() + "/console");
        std::ofstream(classTty() + "/console/active") << active << "\n";
    }

private:
    // /sys/class/tty/<name> a link to <parent>/tty/<name>, whose device is
    // parent, bound to the driver of that folder below bus/.
    void addEntry(const std::string& name, const std::filesystem::path& parent, const std::string& driver) const
    {
        const std::filesystem::path tty = parent / "tty" / name;
        std::filesystem::create_directories(tty);
        std::filesystem::create_directory_symlink(parent, tty / "device");
        if (!std::filesystem::exists(parent / "driver"))
            std::filesystem::create_directory_symlink(m_root.path() / "bus" / driver, parent / "driver");
        std::filesystem::create_directory_symlink(tty, classTty() + "/" + name);
    }

    Pty& plug(const std::string& name)
    {
        m_ptys.push_back(std::make_unique<Pty>());
        std::filesystem::create_symlink(m_ptys.back()->path, device(name));
        return *m_ptys.back();
    }

    TempDir m_root;
    std::vector<std::unique_ptr<Pty>> m_ptys;
    int m_usbDevices = 0;
};

}  // namespace tavrin::testing_support
