// What the stops are on every system: the request that a program sees and
// waits for, and the hard end.

#include "platform/stops.h"

namespace tavrin {

bool Stops::requested() const { return m_requested.load(); }

bool Stops::waitUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_stopCame.wait_until(lock, deadline, [this] { return m_requested.load(); });
}

std::optional<Stops::Clock::duration> Stops::sinceRequest()
{
    if (!m_requested) return std::nullopt;
    const std::lock_guard<std::mutex> lock(m_mutex);
    return Clock::now() - *m_requestedAt;
}

void Stops::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_requestedAt) m_requestedAt = Clock::now();
        m_requested = true;
    }
    m_stopCame.notify_all();
}

void Stops::setGiveBack(std::function<void()> giveBack)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_giveBack = std::move(giveBack);
}

void Stops::finished(int status)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_finishedWith = status;
}

void Stops::endNow(Why why)
{
    // Kept until the process is gone: the program cannot close what is given
    // back, or finish, under it.
    m_mutex.lock();
    if (m_finishedWith) endProcess(*m_finishedWith);
    if (m_giveBack) m_giveBack();
    tellWithoutWaiting(why == Why::secondStop ? m_hardEnd->onSecondStop : m_hardEnd->onGraceOver);
    // Past whatever the program waits on; the system closes its files and
    // devices.
    endProcess(m_hardEnd->status);
}

}  // namespace tavrin
