// Standard input on Windows. A pipe is looked into (PeekNamedPipe) and read
// only once it holds something, waiting between looks in a wait that a stop
// ends. A console is read as it is, its line edited by the console: Ctrl+C
// itself cuts that read short, with nothing read, just before the console's
// handler asks for the stop on a thread of its own, so a console read that
// ends so waits for that stop before it counts as the end of the input. A
// file (or NUL) is read to its end.

#include "cli/answer_line.h"

#include "platform/windows_call.h"

namespace tavrin::cli {
namespace {

// How often a stop is looked for while a pipe holds no answer.
constexpr std::chrono::milliseconds kAnswerLook{50};

}  // namespace

AnswerEnd readAnswerLine(StopSignals& stops, std::string& line)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(input, &mode) != 0;
    const bool pipe = ::GetFileType(input) == FILE_TYPE_PIPE;
    for (;;) {
        if (stops.requested()) return AnswerEnd::Stopped;
        if (pipe) {
            DWORD available = 0;
            // Fails once the writer has gone and nothing is left.
            if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) return AnswerEnd::InputEnded;
            if (available == 0) {
                if (stops.waitUntil(StopSignals::Clock::now() + kAnswerLook)) return AnswerEnd::Stopped;
                continue;
            }
        }
        char c = 0;
        DWORD n = 0;
        ::SetLastError(ERROR_SUCCESS);
        const bool read = ::ReadFile(input, &c, 1, &n, nullptr) != 0;
        if (n == 0) {
            const bool cutShort = console && (!read || ::GetLastError() == ERROR_OPERATION_ABORTED);
            if (cutShort && stops.waitUntil(StopSignals::Clock::now() + StopSignals::kGrace)) return AnswerEnd::Stopped;
            return AnswerEnd::InputEnded;
        }
        if (c == '\n') return AnswerEnd::Line;
        line += c;
    }
}

}  // namespace tavrin::cli
