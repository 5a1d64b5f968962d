#include "serial_link.h"

#include "serial_device.h"

#include <cerrno>

namespace tavrin {

SerialLink::SerialLink(std::string lockDirectory) : m_lockDirectory(std::move(lockDirectory)) {}

SerialLink::~SerialLink()
{
    if (!m_device) return;
    try {
        m_device->purge();
    } catch (const EComPort&) {
        // The port is released below all the same: nothing is left to retry.
    }
}

void SerialLink::SetConnected(bool connected)
{
    if (connected == Connected()) return;
    if (connected)
        open();
    else
        close();
}

void SerialLink::open()
{
    auto device = std::make_unique<SerialDevice>(DevicePathForPort(m_port), m_lockDirectory);
    device->setUp();
    m_device = std::move(device);
    if (OnLightChanged) OnLightChanged(true);
    if (OnAfterOpen) OnAfterOpen();
}

void SerialLink::close()
{
    m_device->purge();
    m_device.reset();
    if (OnLightChanged) OnLightChanged(false);
    if (OnAfterClose) OnAfterClose();
}

std::size_t SerialLink::WriteBytes(const Bytes& bytes)
{
    if (!m_device) throw EComPort(ComStep::WriteFile, EBADF);
    return m_device->write(bytes);
}

}  // namespace tavrin
