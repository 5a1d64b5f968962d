// tavrin-program's stops on Windows: Ctrl+C, Ctrl+Break, and the console
// window closed (or the user logging off, the system shutting down), which
// the console reports to a handler of SetConsoleCtrlHandler on a thread of
// its own. The handler only counts the stop; the watcher thread does the
// rest, as on Linux. Closing the console ends the process once the handler
// returns, so that handler returns only when the program has ended anyway.

#include "cli/stop_signals.h"

#include "cli/programmer.h"
#include "cli/run_report.h"
#include "platform/windows_call.h"

#include <io.h>

#include <cstdlib>
#include <thread>

namespace tavrin::cli {
namespace {

// One count for each stop that came. The console's handler takes no context
// of its own, so the one it needs is here; made once, before the handler is.
HANDLE stopsCame = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    ::ReleaseSemaphore(stopsCame, 1, nullptr);
    // Returning from these ends the process at once: the run is given its
    // second, and the watcher ends the process.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) ::Sleep(INFINITE);
    return TRUE;
}

// The program's last word on standard error.
void tell(const char* why)
{
    const std::string line = std::string(kProgramName) + ": " + why + "\n";
    [[maybe_unused]] const int written = ::_write(2, line.data(), static_cast<unsigned>(line.size()));
}

}  // namespace

StopSignals::StopSignals()
{
    stopsCame = ::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    if (!stopsCame || !::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) win::throwLastError("console stop handler");
    std::thread([this] { watch(); }).detach();
}

void StopSignals::watch()
{
    ::WaitForSingleObject(stopsCame, INFINITE);
    request();
    const DWORD graceMs = static_cast<DWORD>(std::chrono::milliseconds(kGrace).count());
    if (::WaitForSingleObject(stopsCame, graceMs) == WAIT_OBJECT_0) endNow("interrupted at once");
    endNow("interrupted: the run did not stop within a second");
}

void StopSignals::endNow(const char* why)
{
    // Kept until the process is gone: the main thread cannot finish under it.
    m_mutex.lock();
    if (m_finishedWith) std::_Exit(*m_finishedWith);
    tell(why);
    // Past the run and whatever it waits on; the system closes the port,
    // which lets another program open it at once.
    std::_Exit(kInterrupted);
}

}  // namespace tavrin::cli
