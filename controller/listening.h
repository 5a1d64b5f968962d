#pragma once
// The virtual controller's watch over its line until it is told to end: the
// bytes read and handed to the session, the memory written to its file, and
// the closing line that says what came and whether the memory was kept.

#include "controller/session.h"
#include "link/controller_line.h"

#include <functional>
#include <ostream>
#include <string>

namespace tavrin::controller {

// Writes the memory where it is kept; throws std::exception saying why not.
using MemoryWrite = std::function<void(const ControllerMemory&)>;

// Places where a test stalls the watch, as a busy machine would.
struct ListeningHooks {
    // Before each piece read from the line is handed to the session.
    std::function<void()> beforeHandling;
    // Before each write of the memory.
    std::function<void()> beforeSave;
};

struct ListeningEnd {
    bool lineFailed = false;  // the line failed or hung up
    bool saved = true;        // the memory at the end is in its file (or there is none)
};

// Watches line until stopDescriptor becomes readable or the line fails, then
// finishes the session. Failures are told on err.
ListeningEnd listenOn(ControllerLine& line, int stopDescriptor, Session& session, const MemoryWrite& write,
                      std::ostream& err, const ListeningHooks& hooks = {});

// "tavrin-controller: 4 frames, 0 departures; memory saved to <file>".
std::string closingLine(const Session& session, const ListeningEnd& end, const std::string& saveFile);

}  // namespace tavrin::controller
