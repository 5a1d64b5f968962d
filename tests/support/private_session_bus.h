#pragma once
// A D-Bus session bus of the caller's own: a dbus-daemon started with
// Debian's session configuration, which listens on a socket of its own in
// the temporary folder, so that nothing reaches the desktop's bus and two
// callers never meet. It ends with the object.

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace tavrin::testing_support {

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!daemon) return;
        char address[512] = {};
        long pid = 0;
        if (std::fscanf(daemon, "%511s %ld", address, &pid) == 2) {
            m_address = address;
            m_pid = static_cast<pid_t>(pid);
        }
        ::pclose(daemon);
    }
    ~PrivateSessionBus()
    {
        if (m_pid > 0) ::kill(m_pid, SIGTERM);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool running() const { return m_pid > 0; }
    // The value for DBUS_SESSION_BUS_ADDRESS; empty when the daemon did not start.
    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    pid_t m_pid = -1;
};

}  // namespace tavrin::testing_support
