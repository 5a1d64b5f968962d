// What tavrin-program's stops share on every system: the request that the
// run sees, and what the end without the run needs to know.

#include "cli/stop_signals.h"

namespace tavrin::cli {

StopSignals& StopSignals::start()
{
    // Never destroyed: the watching thread may use it until the very end of
    // the process, after main has returned and static objects are gone.
    static StopSignals* const instance = new StopSignals;
    return *instance;
}

void StopSignals::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requestedAt = Clock::now();
        m_requested = true;
    }
    m_stopAsked.notify_all();
}

bool StopSignals::waitUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_stopAsked.wait_until(lock, deadline, [this] { return m_requested.load(); });
}

std::optional<StopSignals::Clock::duration> StopSignals::sinceRequest()
{
    if (!m_requested) return std::nullopt;
    const std::lock_guard<std::mutex> lock(m_mutex);
    return Clock::now() - *m_requestedAt;
}

void StopSignals::portTaken(int descriptor, std::string lockFile)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_descriptor = descriptor;
    m_lockFile = std::move(lockFile);
}

void StopSignals::portClosing()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_descriptor = -1;
}

void StopSignals::finished(int status)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_finishedWith = status;
}

}  // namespace tavrin::cli
