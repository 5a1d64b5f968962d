#pragma once
// A line typed in answer to tavrin-program's question, read from standard
// input while a stop may come. How standard input is waited on is the
// system's (answer_line.cpp, answer_line_windows.cpp).

#include "cli/stop_signals.h"

#include <string>

namespace tavrin::cli {

enum class AnswerEnd {
    Line,        // a whole line came, its newline left out
    InputEnded,  // standard input ended (or failed) before a newline
    Stopped,     // a stop came first
};

// Reads standard input up to its next newline into line, one byte at a
// time so that nothing after that newline is taken from a later question.
AnswerEnd readAnswerLine(StopSignals& stops, std::string& line);

}  // namespace tavrin::cli
