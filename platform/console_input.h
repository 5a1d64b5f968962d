#pragma once
// The console of a program without a window: a line typed in answer to its
// question, read from standard input while a stop may come, and whether its
// output goes to a terminal. How standard input is waited on is the
// system's.

#include "platform/stops.h"

#include <cstddef>
#include <string>

namespace tavrin {

enum class AnswerEnd {
    Line,        // a whole line came, its newline left out
    InputEnded,  // standard input ended (or failed) before a newline
    Stopped,     // a stop came first
};

// The longest answer a person types; input that runs on past it without a
// newline (a device or /dev/zero as standard input) is no answer.
inline constexpr std::size_t kLongestAnswer = 256;

// Reads standard input up to its next newline into line, one byte at a
// time so that nothing after that newline is taken from a later question.
// Input that holds no newline within kLongestAnswer bytes counts as ended.
AnswerEnd readAnswerLine(Stops& stops, std::string& line);

// Whether standard output is a terminal, which a line that updates in place
// needs.
bool standardOutputIsTerminal();
// Whether standard error is a terminal: a person who hears its bell.
bool standardErrorIsTerminal();

// Whether standard output is a pipe whose reader has gone, as far as the
// system tells without writing to it; false where it cannot tell (a failed
// write tells then).
bool standardOutputGone();

}  // namespace tavrin
