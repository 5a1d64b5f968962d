#pragma once
// A pseudo-terminal standing in for the serial port: the code under test opens
// the slave by its path; the test reads what arrives on the master and can
// inspect the line through its own slave descriptor.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::testing_support {

struct Pty {
    Pty()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        path = name;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        closeMaster();
        ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Without its master, writes to the slave fail with EIO.
    void closeMaster()
    {
        if (master >= 0) ::close(master);
        master = -1;
    }

    // Everything that arrives within quietMs of the last byte, or until
    // expected bytes have arrived. With quietMs 0, only what is there already.
    std::vector<std::uint8_t> readAll(int quietMs = 200, std::size_t expected = SIZE_MAX) const
    {
        std::vector<std::uint8_t> received;
        pollfd p{master, POLLIN, 0};
        while (received.size() < expected && ::poll(&p, 1, quietMs) > 0) {
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            received.insert(received.end(), buffer, buffer + n);
        }
        return received;
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

}  // namespace tavrin::testing_support
