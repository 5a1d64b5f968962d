#include "platform/stop_signals.h"

#include "platform/posix_call.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace tavrin {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one thing a handler may reach: the write end of the object that lives.
std::atomic<int> g_writeEnd{-1};
struct sigaction g_before[std::size(kStopSignals)];
struct sigaction g_pipeBefore;

extern "C" void onStopSignal(int number)
{
    // Only what is safe in a handler: one send, errno kept for the code it
    // interrupted. A full socket drops the byte, and one is waiting already.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const int fd = g_writeEnd.load();
    if (fd >= 0) (void)::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    g_writeEnd.store(m_writeEnd);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls start again; those that cannot (poll) are retried.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &g_before[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &g_pipeBefore);
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &g_before[i], nullptr);
    ::sigaction(SIGPIPE, &g_pipeBefore, nullptr);
    g_writeEnd.store(-1);
    ::close(m_writeEnd);
    ::close(m_readEnd);
}

int StopSignals::take()
{
    int first = 0;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = posix::retryOnEintr([&] { return ::recv(m_readEnd, bytes, sizeof bytes, MSG_DONTWAIT); });
        if (n <= 0) return first;
        if (first == 0) first = bytes[0];
    }
}

}  // namespace tavrin
