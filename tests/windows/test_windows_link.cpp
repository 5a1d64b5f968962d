// The serial link's Windows backend under wine, whose COM1 is a
// pseudo-terminal here (run_under_wine): what the link and the port list
// take from the system, the texts of its failures with the system's numbers,
// and the exclusive hold on an open port. The frames it writes are checked
// byte for byte from the pseudo-terminal's side (test_program_under_wine.py).

#include "link/open_failure.h"
#include "link/port_names.h"
#include "link/serial_link.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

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
