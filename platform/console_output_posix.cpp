#include "platform/console_output.h"

#include "platform/posix_call.h"

#include <unistd.h>

namespace tavrin {

// A terminal here takes UTF-8 as the programs write it.
struct ConsoleOutput::System {};

void ConsoleOutput::SystemDeleter::operator()(System* system) const { delete system; }

ConsoleOutput::ConsoleOutput() = default;

ConsoleOutput::~ConsoleOutput() = default;

void writeErrorNow(std::string_view text) { posix::writeAll(STDERR_FILENO, text); }

}  // namespace tavrin
