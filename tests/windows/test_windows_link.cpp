// The serial link's Windows backend under wine, whose COM1 is a
// pseudo-terminal here (run_under_wine): what the link and the port list
// take from the system (the registry's list, and the device manager's
// devices behind it), the texts of its failures with the system's numbers,
// and the exclusive hold on an open port. The frames it writes are checked
// byte for byte from the pseudo-terminal's side (test_program_under_wine.py).

#include "link/open_failure.h"
#include "link/port_names.h"
#include "link/serial_link.h"

#include <windows.h>

#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// In SetupAPI but not in MinGW's setupapi.h.
extern "C" __declspec(dllimport) BOOL WINAPI
    SetupDiSetDevicePropertyW(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE, const BYTE*, DWORD, DWORD);

namespace tavrin {
namespace {

bool runsUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsPortNames, ComNamesOpenTheDevicePathsOfWindows)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"COM1", "\\\\.\\COM1"},
        {"com10", "\\\\.\\com10"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
    };
    for (const auto& [port, device] : cases) EXPECT_EQ(devicePathForPort(port), device) << port;
}

TEST(WindowsPortNames, APortIsOneDeviceWhateverItsCaseOrSpelling)
{
    const std::vector<std::string> names{"COM1", "COM10", "COM2"};
    EXPECT_EQ(portChooserIndex(names, "com2"), 2);
    EXPECT_EQ(portChooserIndex(names, "COM1"), 0);
    EXPECT_EQ(portChooserIndex(names, "\\\\.\\COM10"), 1);
    EXPECT_EQ(portChooserIndex(names, "COM3"), -1);
    EXPECT_TRUE(sameDevice("com3", "\\\\.\\COM3"));
    EXPECT_FALSE(sameDevice("COM3", "COM30"));
    // No adapter is told apart by the registry: a port is remembered by its own name.
    EXPECT_EQ(portToRemember("COM3"), "COM3");
    EXPECT_EQ(describePort("COM1"), "");
}

TEST(WindowsPortNames, TheListComesFromTheRegistrySorted)
{
    const std::vector<std::string> ports = ListSerialPorts();
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM1"), ports.end()) << "wine lists its COM1";
    std::vector<std::string> sorted = ports;
    sortPortNames(sorted);
    EXPECT_EQ(ports, sorted);
}

TEST(WindowsPortNames, AFailedOpenTellsTheRegistrysPortsAndWhereTheNameCameFrom)
{
    const std::string there = listPortsThere("tavrin-program", {});
    EXPECT_EQ(there.rfind("tavrin-program: the serial ports here:\n", 0), 0u) << there;
    EXPECT_NE(there.find("\ntavrin-program:   COM1: \\\\.\\COM1\n"), std::string::npos) << there;
    const std::vector<PortEntry> ports = listPorts({});
    EXPECT_EQ(ports.size(), ListSerialPorts().size());
    EXPECT_TRUE(std::all_of(ports.begin(), ports.end(), [](const PortEntry& port) {
        return port.device == devicePathForPort(port.name) && port.adapter.description().empty() && !port.isVirtual;
    }));
    EXPECT_EQ(explainPortOrigin("", {PortOrigin::Kind::Default, "COM1", ""}),
              "no port was given or remembered: the default is COM1 = \\\\.\\COM1\n");
}

// A device of the Ports class as a driver sets one up, for as long as the
// object lives: wine's device manager has none of its own, and keeps what
// is registered in the prefix's registry.
class PortDevice {
public:
    struct Properties {
        const wchar_t* instanceId;
        const wchar_t* portName;
        const wchar_t* friendlyName;
        const wchar_t* maker;
        const wchar_t* busDescription;  // nullptr for none
    };

    explicit PortDevice(const Properties& properties)
    {
        m_set = ::SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
        m_device.cbSize = sizeof m_device;
        if (!::SetupDiCreateDeviceInfoW(m_set, properties.instanceId, &kPortsClass, nullptr, nullptr, 0, &m_device) ||
            !::SetupDiRegisterDeviceInfo(m_set, &m_device, 0, nullptr, nullptr, nullptr)) {
            ADD_FAILURE() << "cannot register the device: " << ::GetLastError();
            return;
        }
        m_registered = true;
        setText(SPDRP_FRIENDLYNAME, properties.friendlyName);
        setText(SPDRP_MFG, properties.maker);
        if (properties.busDescription) {
            const std::wstring text = properties.busDescription;
            EXPECT_TRUE(::SetupDiSetDevicePropertyW(m_set, &m_device, &kBusReportedDescription, DEVPROP_TYPE_STRING,
                                                    reinterpret_cast<const BYTE*>(text.c_str()), bytesOf(text), 0));
        }
        const HKEY key = ::SetupDiCreateDevRegKeyW(m_set, &m_device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << "cannot make the device's key: " << ::GetLastError();
            return;
        }
        const std::wstring port = properties.portName;
        EXPECT_EQ(
            ::RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()), bytesOf(port)),
            ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    ~PortDevice()
    {
        if (m_registered) ::SetupDiRemoveDevice(m_set, &m_device);
        ::SetupDiDestroyDeviceInfoList(m_set);
    }
    PortDevice(const PortDevice&) = delete;
    PortDevice& operator=(const PortDevice&) = delete;

private:
    static constexpr GUID kPortsClass{0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    static constexpr DEVPROPKEY kBusReportedDescription{
        {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

    static DWORD bytesOf(const std::wstring& text) { return static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)); }
    void setText(DWORD property, const std::wstring& text)
    {
        EXPECT_TRUE(::SetupDiSetDeviceRegistryPropertyW(m_set, &m_device, property,
                                                        reinterpret_cast<const BYTE*>(text.c_str()), bytesOf(text)));
    }

    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_device{};
    bool m_registered = false;
};

// The registry lists COM1 and COM5 here; the device manager tells what is
// behind them. A device whose port the registry does not list (unplugged,
// or not started) adds no port.
TEST(WindowsPortNames, EachPortIsToldAsDeviceManagerKnowsIt)
{
    const PortDevice ftdi({L"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", L"COM1", L"USB Serial Port (COM1)", L"FTDI",
                           L"FT232R USB UART"});
    const PortDevice ch340(
        {L"USB\\VID_1A86&PID_7523\\5&2D3B1E5&0&2", L"COM5", L"USB-SERIAL CH340 (COM5)", L"wch.cn", nullptr});
    const PortDevice unplugged({L"USB\\VID_10C4&PID_EA60\\0001", L"COM7",
                                L"Silicon Labs CP210x USB to UART Bridge (COM7)", L"Silicon Labs",
                                L"CP2102 USB to UART Bridge Controller"});
    const std::vector<PortEntry> ports = listPorts({});
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "COM1");
    EXPECT_EQ(ports[0].friendlyName, "USB Serial Port (COM1)");
    EXPECT_EQ(ports[0].adapter.maker, "FTDI");
    EXPECT_EQ(ports[0].adapter.product, "FT232R USB UART");
    EXPECT_EQ(ports[0].adapter.serialNumber, "A50285BIA");
    EXPECT_EQ(ports[0].usbId, "0403:6001");
    EXPECT_EQ(ports[1].name, "COM5");
    EXPECT_EQ(ports[1].friendlyName, "USB-SERIAL CH340 (COM5)");
    EXPECT_EQ(ports[1].adapter.description(), "wch.cn");
    EXPECT_EQ(ports[1].adapter.serialNumber, "") << "a CH340 has none; Windows made its instance id up";
    EXPECT_EQ(ports[1].usbId, "1A86:7523");
    EXPECT_EQ(
        listPortsThere("tavrin-program", {}),
        "tavrin-program: the serial ports here:\n"
        "tavrin-program:   COM1: \\\\.\\COM1, USB Serial Port (COM1), FTDI FT232R USB UART, USB 0403:6001, serial "
        "number A50285BIA\n"
        "tavrin-program:   COM5: \\\\.\\COM5, USB-SERIAL CH340 (COM5), wch.cn, USB 1A86:7523\n");
}

// A UART on the board is told by its friendly name alone: its maker is the
// standard ports' and it has no USB ids.
TEST(WindowsPortNames, APortOnTheBoardIsToldByItsNameAlone)
{
    const PortDevice uart(
        {L"ACPI\\PNP0501\\1", L"COM1", L"Communications Port (COM1)", L"(Standard port types)", nullptr});
    const std::vector<PortEntry> ports = listPorts({});
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports[0].friendlyName, "Communications Port (COM1)");
    EXPECT_EQ(ports[0].adapter.description(), "");
    EXPECT_EQ(ports[0].usbId, "");
    EXPECT_NE(listPortsThere("", {}).find("\n  COM1: \\\\.\\COM1, Communications Port (COM1)\n"), std::string::npos);
}

TEST(WindowsSerialLink, AMissingPortFailsWithTheSystemsNumberTwo)
{
    SerialLink link;
    link.SetPort("COM9");
    int lights = 0;
    link.onLightChanged = [&](bool) { ++lights; };
    try {
        link.SetConnected(true);
        FAIL() << "COM9 opened";
    } catch (const EComPort& failure) {
        EXPECT_STREQ(failure.what(), "Unable to open com port (Error: 2)");
        const std::string told = explainOpenFailure("tavrin-program", link.devicePath(), failure, "");
        EXPECT_EQ(told.rfind("tavrin-program: cannot open \\\\.\\COM9: Unable to open com port (Error: 2): ", 0), 0u)
            << told;
        EXPECT_NE(told.find("\ntavrin-program: this machine has no such port\n"), std::string::npos) << told;
    }
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(lights, 0);
}

// The link's own text stays the system's number; what it means follows.
TEST(WindowsSerialLink, AWriteFailureIsExplainedInWords)
{
    const EComPort timedOut(ComStep::Write, ERROR_TIMEOUT);
    EXPECT_STREQ(timedOut.what(), "WriteFile function failed (Error: 1460)");
    const std::string told = explainWriteFailure("tavrin-program", "\\\\.\\COM5", timedOut);
    EXPECT_EQ(told.rfind("tavrin-program: cannot write to \\\\.\\COM5: ", 0), 0u) << told;
    EXPECT_NE(told.find("\ntavrin-program: the port did not send the frame within its time (100 ms a byte and 1 s): "
                        "something holds its line back"),
              std::string::npos)
        << told;
    const std::string gone = explainWriteFailure("", "\\\\.\\COM5", EComPort(ComStep::Write, ERROR_BAD_COMMAND));
    EXPECT_NE(gone.find("\nthe port stopped answering: was its USB adapter pulled out?"), std::string::npos) << gone;
    EXPECT_EQ(explainWriteFailure("", "\\\\.\\COM5", EComPort(ComStep::Write, ERROR_INVALID_HANDLE)).find('\n'),
              explainWriteFailure("", "\\\\.\\COM5", EComPort(ComStep::Write, ERROR_INVALID_HANDLE)).size() - 1)
        << "one line: the system's words alone";
}

TEST(WindowsSerialLink, AnOpenPortIsHeldAgainstEveryOtherOpener)
{
    SerialLink first;
    std::vector<std::string> events;
    first.onLightChanged = [&](bool lit) { events.push_back(lit ? "lit" : "dark"); };
    first.OnAfterOpen = [&] { events.push_back("after open"); };
    first.OnAfterClose = [&] { events.push_back("after close"); };
    first.SetConnected(true);
    ASSERT_TRUE(first.Connected());
    EXPECT_EQ(first.descriptor(), -1);

    SerialLink second;
    if (runsUnderWine()) {
        // Wine's server does not hold a serial port to the sharing mode it
        // was opened with; Windows' serial drivers refuse a second opener.
        std::cout << "[   NOTE   ] wine lets a second opener have the port; its refusal is not checked here\n";
    } else {
        try {
            second.SetConnected(true);
            ADD_FAILURE() << "a second link opened the held port";
        } catch (const EComPort& failure) {
            EXPECT_STREQ(failure.what(), "Unable to open com port (Error: 5)");
            EXPECT_NE(explainOpenFailure("", second.devicePath(), failure, "").find("in use by another program"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(first.WriteBytes({0x3B, 0x00, 0x11, 0x13, 0xFF}), 5u);
    first.SetConnected(false);
    // Released at close: the next opener gets it at once.
    second.SetConnected(true);
    EXPECT_TRUE(second.Connected());
    second.SetConnected(false);
    EXPECT_EQ((std::vector<std::string>{"lit", "after open", "dark", "after close"}), events);
}

// The port's settings as the system reports them to a handle of its own.
DCB lineOf(const wchar_t* device, const std::function<void(DCB&)>& change = {})
{
    const HANDLE port = ::CreateFileW(device, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DCB line{};
    line.DCBlength = sizeof line;
    if (port == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot open the port: " << ::GetLastError();
        return line;
    }
    EXPECT_TRUE(::GetCommState(port, &line));
    if (change) {
        change(line);
        EXPECT_TRUE(::SetCommState(port, &line));
    }
    ::CloseHandle(port);
    return line;
}

TEST(WindowsSerialLink, TheLineIsSetUpAsTheControllerExpects)
{
    // Left by another program at 1200 7E2 with XON/XOFF both ways.
    lineOf(L"\\\\.\\COM1", [](DCB& line) {
        line.BaudRate = CBR_1200;
        line.ByteSize = 7;
        line.Parity = EVENPARITY;
        line.StopBits = TWOSTOPBITS;
        line.fOutX = TRUE;
        line.fInX = TRUE;
    });
    {
        SerialLink link;
        link.SetConnected(true);
        link.SetConnected(false);
    }
    const DCB line = lineOf(L"\\\\.\\COM1");
    EXPECT_EQ(line.BaudRate, static_cast<DWORD>(CBR_9600));
    EXPECT_EQ(line.ByteSize, 8);
    EXPECT_EQ(line.Parity, NOPARITY);
    EXPECT_EQ(line.StopBits, ONESTOPBIT);
    EXPECT_FALSE(line.fOutX);
    EXPECT_FALSE(line.fInX);
    EXPECT_FALSE(line.fOutxCtsFlow);
    EXPECT_FALSE(line.fOutxDsrFlow);
    EXPECT_NE(line.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
}

TEST(WindowsSerialLink, AWriteOnAClosedLinkOrAnEmptyOneSendsNothing)
{
    SerialLink link;
    EXPECT_THROW(link.WriteBytes({0x01}), EComPort);
    link.SetConnected(true);
    EXPECT_EQ(link.WriteBytes({}), 0u);
    link.SetConnected(false);
}

TEST(WindowsSerialLink, AWriteGivenUpFromWhileWaitingReturnsNothing)
{
    SerialLink link;
    link.SetConnected(true);
    int calls = 0;
    link.whileWaiting = [&] {
        ++calls;
        link.giveUpWrite();
    };
    // 264 bytes take 275 ms at 9600 bit/s on a real line; a pseudo-terminal
    // may take them at once, and then nothing waits.
    const std::size_t written = link.WriteBytes(Bytes(264, 0x55));
    EXPECT_TRUE(written == 0 || (written == 264 && calls == 0)) << written << " after " << calls << " waits";
    EXPECT_TRUE(link.Connected());
    link.SetConnected(false);
}

}  // namespace
}  // namespace tavrin
