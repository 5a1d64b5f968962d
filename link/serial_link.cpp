#include "link/serial_link.h"

#include "link/serial_device.h"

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

void SerialLink::refuseWhileWriting(ComStep step) const
{
    // The device's write is waiting inside this very call chain (whileWaiting
    // runs the window's timers and accessibility actions); closing or
    // reopening now would free the descriptor under it.
    if (m_writing) throw EComPort(step, EBUSY);
}

void SerialLink::SetPort(std::string port)
{
    // A port changed under a write would no longer name the device the
    // frame is going to.
    refuseWhileWriting(ComStep::OpenDevice);
    m_port = std::move(port);
}

void SerialLink::SetConnected(bool connected)
{
    if (connected == Connected()) return;
    refuseWhileWriting(connected ? ComStep::OpenDevice : ComStep::FlushQueues);
    if (connected)
        open();
    else
        close(false);
}

void SerialLink::open()
{
    auto device = std::make_unique<SerialDevice>(devicePathForPort(m_port), m_lockDirectory, m_consoleRule);
    device->setUp();
    m_device = std::move(device);
    if (onLightChanged) onLightChanged(true);
    if (OnAfterOpen) OnAfterOpen();
}

void SerialLink::close(bool discardFailuresToo)
{
    try {
        m_device->purge();
    } catch (const EComPort&) {
        if (!discardFailuresToo) throw;
    }
    m_device.reset();
    if (onLightChanged) onLightChanged(false);
    if (OnAfterClose) OnAfterClose();
}

std::size_t SerialLink::WriteBytes(const Bytes& bytes)
{
    if (!m_device) throw EComPort(ComStep::Write, EBADF);
    refuseWhileWriting(ComStep::Write);
    m_writing = true;
    m_givingUp = false;
    struct Done {
        bool& writing;
        bool& givingUp;
        ~Done() { writing = givingUp = false; }
    } done{m_writing, m_givingUp};
    // Without a watcher nothing can give the write up, and the device waits
    // in one piece rather than in slices.
    std::function<bool()> goOn;
    if (whileWaiting)
        goOn = [this] {
            whileWaiting();
            return !m_givingUp;
        };
    return m_device->write(bytes, goOn);
}

std::function<void()> SerialLink::releaseWhenAbandoned() const
{
    return m_device ? m_device->releaseWhenAbandoned() : std::function<void()>();
}

int SerialLink::descriptor() const { return m_device ? m_device->descriptor() : -1; }

bool SerialLink::closeIfGone()
{
    // A write in progress finds out for itself; closing under it would pull
    // the device from beneath the waiting call.
    if (!m_device || m_writing || !m_device->gone()) return false;
    // A device that is gone can refuse the discarding of its queues; nothing
    // is left to discard or retry, so it closes all the same.
    close(true);
    return true;
}

}  // namespace tavrin
