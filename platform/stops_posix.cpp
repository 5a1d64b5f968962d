// The stops on Linux: the three signals' handler writes the signal's number
// to a pipe, which the watcher thread reads. The signals are blocked in the
// thread that takes them and so in every thread it starts; the watcher
// unblocks them, so that the kernel hands them to it, whatever the other
// threads wait on (a thread in an uninterruptible wait would otherwise keep
// a signal aimed at the process pending). Threads that were there before (a
// toolkit's own) may run the handler as well, which only writes a byte.

#include "platform/stops.h"

#include "platform/posix_call.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <system_error>
#include <thread>

namespace tavrin {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Asks the watcher to end, as no signal's number can.
constexpr unsigned char kWatcherEnds = 0;

// The one thing the handler may reach: the pipe's write end while the
// object lives.
std::atomic<int> g_signalPipe{-1};

extern "C" void onStopSignal(int number)
{
    // Only what is safe in a handler: one write, errno kept for the code it
    // interrupted. A full pipe drops the byte, and many are waiting already.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (const int fd = g_signalPipe.load(); fd >= 0) [[maybe_unused]]
        const ssize_t n = ::write(fd, &byte, 1);
    errno = savedErrno;
}

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kStopSignals) sigaddset(&set, number);
    return set;
}

// The next byte on the pipe, waiting until deadline at most (none: for
// ever); nullopt when the time ran out.
std::optional<unsigned char> nextByte(int pipe, std::optional<Stops::Clock::time_point> deadline)
{
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Stops::Clock::now()).count();
            timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd p{pipe, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready == 0) return std::nullopt;
        if (ready < 0) continue;  // EINTR: the handler has just written
        unsigned char byte = 0;
        const ssize_t n = posix::retryOnEintr([&] { return ::read(pipe, &byte, 1); });
        if (n == 1) return byte;
        if (n < 0 && errno == EAGAIN) continue;
        return kWatcherEnds;
    }
}

}  // namespace

struct Stops::System {
    int signalPipe[2] = {-1, -1};  // the handler's bytes, read by the watcher
    int loopPair[2] = {-1, -1};    // the watcher's bytes, seen by an event loop
    struct sigaction before[std::size(kStopSignals)]{};
    struct sigaction pipeBefore {};
    sigset_t maskBefore{};
    std::thread watcher;
};

void Stops::SystemDeleter::operator()(System* system) const
{
    for (const int fd : {system->signalPipe[0], system->signalPipe[1], system->loopPair[0], system->loopPair[1]})
        if (fd >= 0) ::close(fd);
    delete system;
}

Stops::Stops(std::optional<HardEnd> hardEnd) : m_hardEnd(std::move(hardEnd)), m_system(new System)
{
    System& system = *m_system;
    if (::pipe2(system.signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) posix::throwErrno("pipe");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, system.loopPair) != 0)
        posix::throwErrno("socketpair");
    g_signalPipe.store(system.signalPipe[1]);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls start again; those that cannot (poll) are retried.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &system.before[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &system.pipeBefore);

    const sigset_t stops = stopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &stops, &system.maskBefore);
    try {
        system.watcher = std::thread([this] {
            const sigset_t signals = stopSignalSet();
            ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
            watch();
        });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &system.maskBefore, nullptr);
        throw;
    }
}

Stops::~Stops()
{
    System& system = *m_system;
    const unsigned char end = kWatcherEnds;
    [[maybe_unused]] const ssize_t n = ::write(system.signalPipe[1], &end, 1);
    if (system.watcher.joinable()) system.watcher.join();
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &system.before[i], nullptr);
    ::sigaction(SIGPIPE, &system.pipeBefore, nullptr);
    g_signalPipe.store(-1);
    ::pthread_sigmask(SIG_SETMASK, &system.maskBefore, nullptr);
}

void Stops::watch()
{
    System& system = *m_system;
    for (;;) {
        const unsigned char stop = nextByte(system.signalPipe[0], std::nullopt).value_or(kWatcherEnds);
        if (stop == kWatcherEnds) return;
        const bool first = !m_requested;
        request();
        // A full socket drops the byte, and one is waiting already.
        (void)::send(system.loopPair[1], &stop, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (!first || !m_hardEnd) continue;
        const std::optional<unsigned char> second = nextByte(system.signalPipe[0], Clock::now() + m_hardEnd->grace);
        if (second == kWatcherEnds) return;
        endNow(second ? Why::secondStop : Why::graceOver);
    }
}

int Stops::descriptor() const { return m_system->loopPair[0]; }

int Stops::take()
{
    int first = 0;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n =
            posix::retryOnEintr([&] { return ::recv(m_system->loopPair[0], bytes, sizeof bytes, MSG_DONTWAIT); });
        if (n <= 0) return first;
        if (first == 0) first = bytes[0];
    }
}

void Stops::tellWithoutWaiting(const std::string& text)
{
    pollfd p{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0) [[maybe_unused]]
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

void Stops::endProcess(int status) { ::_exit(status); }

}  // namespace tavrin
