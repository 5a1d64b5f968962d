// The stops on Windows: Ctrl+C, Ctrl+Break, and the console window closed
// (or the user logging off, the system shutting down), which the console
// reports to a handler of SetConsoleCtrlHandler on a thread of its own. The
// handler only counts the stop on a semaphore; the watcher thread does the
// rest, as on Linux. Closing the console ends the process once the handler
// returns, so that handler returns only when the program has ended anyway.

#include "platform/stops.h"

#include "platform/console_output.h"
#include "platform/windows_call.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace tavrin {
namespace {

// One count for each stop that came. The console's handler takes no context
// of its own, so the one it needs is here, while the object lives.
HANDLE g_stopsCame = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    ::ReleaseSemaphore(g_stopsCame, 1, nullptr);
    // Returning from these ends the process at once: the program is given its
    // time, and its own end or the watcher ends the process.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

struct Stops::System {
    win::Handle stopsCame;
    std::atomic<bool> watcherEnds{false};
    bool untaken = false;  // a stop not yet taken
    std::thread watcher;
};

void Stops::SystemDeleter::operator()(System* system) const { delete system; }

Stops::Stops(std::optional<HardEnd> hardEnd) : m_hardEnd(std::move(hardEnd)), m_system(new System)
{
    m_system->stopsCame = win::Handle(::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr));
    if (!m_system->stopsCame.isOpen()) win::throwLastError("console stop handler");
    g_stopsCame = m_system->stopsCame.get();
    if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) win::throwLastError("console stop handler");
    m_system->watcher = std::thread([this] { watch(); });
}

Stops::~Stops()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    m_system->watcherEnds = true;
    ::ReleaseSemaphore(m_system->stopsCame.get(), 1, nullptr);
    if (m_system->watcher.joinable()) m_system->watcher.join();
    g_stopsCame = nullptr;
}

void Stops::watch()
{
    System& system = *m_system;
    for (;;) {
        ::WaitForSingleObject(system.stopsCame.get(), INFINITE);
        if (system.watcherEnds) return;
        const bool first = !m_requested;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            system.untaken = true;
        }
        request();
        if (!first || !m_hardEnd) continue;
        const auto grace = std::chrono::ceil<std::chrono::milliseconds>(m_hardEnd->grace).count();
        const DWORD waited = ::WaitForSingleObject(system.stopsCame.get(), static_cast<DWORD>(grace));
        if (system.watcherEnds) return;
        endNow(waited == WAIT_OBJECT_0 ? Why::secondStop : Why::graceOver);
    }
}

int Stops::descriptor() const { return -1; }

int Stops::take()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_system->untaken) return 0;
    m_system->untaken = false;
    return SIGINT;
}

void Stops::tellWithoutWaiting(const std::string& text) { writeErrorNow(text); }

void Stops::endProcess(int status) { std::_Exit(status); }

}  // namespace tavrin
