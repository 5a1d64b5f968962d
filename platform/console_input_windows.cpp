// Standard input on Windows, read on a thread of its own so that the wait
// for it is one that a stop ends, whatever standard input is: a console, a
// pipe (which cannot always be looked into without reading: wine cannot)
// or a file. Ctrl+C cuts a console's read short, with nothing read, just
// before the console's handler asks for the stop on another thread; a
// console read that ends so waits for that stop before it counts as the end
// of the input. A stop leaves the reading thread behind, blocked, until the
// process ends, which a stop at a question always brings.

#include "platform/console_input.h"

#include "platform/windows_call.h"

#include <io.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrin {
namespace {

// How often a stop is looked for while no answer has come.
constexpr std::chrono::milliseconds kAnswerLook{50};
// How long a console read that Ctrl+C cut short waits for the console's
// handler to report the stop: its thread runs just after.
constexpr std::chrono::seconds kCutShortStop{1};

// What the reading thread found, shared with the question that waits for it.
struct Reading {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    AnswerEnd end = AnswerEnd::InputEnded;
    bool cutShort = false;  // a console read ended with nothing, as Ctrl+C ends one
    std::string line;
};

void readLine(Reading& reading)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(input, &mode) != 0;
    std::string line;
    AnswerEnd end = AnswerEnd::InputEnded;
    bool cutShort = false;
    for (;;) {
        char c = 0;
        DWORD n = 0;
        ::SetLastError(ERROR_SUCCESS);
        const bool read = ::ReadFile(input, &c, 1, &n, nullptr) != 0;
        if (n == 0) {
            cutShort = console && (!read || ::GetLastError() == ERROR_OPERATION_ABORTED);
            break;
        }
        if (c == '\n') {
            end = AnswerEnd::Line;
            break;
        }
        if (line.size() == kLongestAnswer) break;
        line += c;
    }
    const std::lock_guard<std::mutex> lock(reading.mutex);
    reading.finished = true;
    reading.end = end;
    reading.cutShort = cutShort;
    reading.line = std::move(line);
    reading.done.notify_all();
}

}  // namespace

AnswerEnd readAnswerLine(Stops& stops, std::string& line)
{
    const auto reading = std::make_shared<Reading>();
    std::thread([reading] { readLine(*reading); }).detach();
    for (;;) {
        if (stops.requested()) return AnswerEnd::Stopped;
        std::unique_lock<std::mutex> lock(reading->mutex);
        if (!reading->done.wait_for(lock, kAnswerLook, [&reading] { return reading->finished; })) continue;
        line += reading->line;
        if (reading->cutShort) {
            lock.unlock();
            if (stops.waitUntil(Stops::Clock::now() + kCutShortStop)) return AnswerEnd::Stopped;
        }
        return reading->end;
    }
}

bool standardOutputIsTerminal() { return ::_isatty(1) != 0; }

bool standardErrorIsTerminal() { return ::_isatty(2) != 0; }

// A pipe on Windows cannot be asked whether its reader has gone without
// writing to it: the write that fails tells.
bool standardOutputGone() { return false; }

}  // namespace tavrin
