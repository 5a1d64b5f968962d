// Standard input waited on with poll, a little at a time: the stops come on a
// thread of their own, so no read here is ever cut short by one.

#include "platform/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin {
namespace {

// How often a stop is looked for while no answer comes.
constexpr int kAnswerLookMs = 50;

}  // namespace

AnswerEnd readAnswerLine(Stops& stops, std::string& line)
{
    for (;;) {
        if (stops.requested()) return AnswerEnd::Stopped;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, kAnswerLookMs);
        if (ready < 0 && errno != EINTR) return AnswerEnd::InputEnded;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return AnswerEnd::InputEnded;
        if (c == '\n') return AnswerEnd::Line;
        if (line.size() == kLongestAnswer) return AnswerEnd::InputEnded;
        line += c;
    }
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// A pipe's write end reports an error once its last reader has closed it; a
// file or a terminal never does, short of a hang-up.
bool standardOutputGone()
{
    pollfd p{STDOUT_FILENO, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace tavrin
