// tavrin-controller: a virtual Tavrin controller, for rehearsing and checking
// what the window and tavrin-program send without the hardware.

#include "controller/command_line.h"
#include "controller/line_settings.h"
#include "controller/session.h"
#include "link/controller_line.h"
#include "link/virtual_port.h"
#include "platform/standard_streams.h"
#include "platform/stops.h"
#include "platform/user_places.h"
#include "presets/preset_store.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

namespace {

using namespace tavrin;
using namespace tavrin::controller;

constexpr int kEndedBySignal = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Writes the memory; false when it failed, and why on standard error unless
// quiet (a file that cannot be written is told once, not at every frame).
bool saveMemory(const ControllerMemory& memory, const ControllerOptions& options, bool quiet = false)
{
    if (memory.empty()) return true;
    try {
        PresetStore store(options.saveFile.string());
        memory.saveTo(store);
        return true;
    } catch (const std::exception& failure) {
        if (!quiet) std::cerr << kProgramName << ": " << failure.what() << '\n';
        return false;
    }
}

void introduce(const ControllerLine& line, const VirtualPortLink* link, const ControllerOptions& options)
{
    std::cout << line.devicePath() << '\n';
    if (line.isVirtual()) {
        std::cout << kProgramName << ": a virtual Tavrin controller on " << line.devicePath() << " (9600 8N1 raw)\n";
        if (link) std::cout << "  also reachable as " << link->path().string() << '\n';
        std::cout << "  program it with:  tavrin-program --port " << line.devicePath()
                  << " --io N   or   tavrin --port " << line.devicePath() << '\n';
    } else {
        std::cout << kProgramName << ": listening on " << line.devicePath() << " (9600 8N1 raw)\n";
    }
    std::cout << "  memory saved to " << options.saveFile.string() << "; Ctrl+C ends" << std::endl;
}

int run(const ControllerOptions& options)
{
    // Ending is an ordinary way out of the loop, so that every destructor
    // runs: the memory is written and the link removed.
    Stops stops;
    std::optional<ControllerLine> line;
    try {
        line.emplace(options.listenDevice.empty() ? ControllerLine::makeVirtual()
                                                  : ControllerLine::listen(options.listenDevice));
    } catch (const std::exception& failure) {
        std::cerr << kProgramName << ": " << failure.what() << '\n';
        return kFailed;
    }
    // The stable name is a convenience: without it the device path serves.
    std::unique_ptr<VirtualPortLink> link;
    if (line->isVirtual()) {
        try {
            link = std::make_unique<VirtualPortLink>(userRuntimeFolder(), line->devicePath());
        } catch (const VirtualPortError& failure) {
            std::cerr << kProgramName << ": no stable link: " << failure.what() << '\n';
        }
    }
    introduce(*line, link.get(), options);

    Session session(std::cout);
    bool saved = true;
    bool liveSaveFailed = false;
    // A real port's input comes with the kernel's marks of bytes received
    // with errors.
    LineErrorFilter errorMarks;
    for (;;) {
        const ControllerLine::Wake wake = line->waitFor(stops.descriptor(), session.nextDeadline());
        if (wake == ControllerLine::Wake::stop || wake == ControllerLine::Wake::failed) break;
        if (wake == ControllerLine::Wake::input) {
            try {
                const Bytes raw = line->read();
                const Clock::time_point at = Clock::now();
                int errors = 0;
                const Bytes data = line->isVirtual() ? raw : errorMarks.filter(raw, errors);
                if (!raw.empty()) session.receive(data, at, line->settings(), errors);
            } catch (const std::exception& failure) {
                std::cerr << kProgramName << ": " << failure.what() << '\n';
                saved = false;
                break;
            }
        }
        session.tick(Clock::now());
        // Kept current while it runs, so that a script can read it without
        // ending the program first.
        if (session.takeMemoryChanged()) liveSaveFailed = !saveMemory(session.memory(), options, liveSaveFailed);
    }
    session.finish(Clock::now());
    const bool lineFailed = !saved;
    saved = saveMemory(session.memory(), options);
    std::cout << kProgramName << ": " << session.frames() << " frames, " << session.departures() << " departures"
              << (session.memory().empty() ? std::string() : "; memory saved to " + options.saveFile.string())
              << std::endl;
    return saved && !lineFailed ? kEndedBySignal : kFailed;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file: a closed standard stream must not become
    // the line, which would then carry the program's reports to the programmer.
    if (!tavrin::keepStandardStreamsOpen()) return kFailed;
    ControllerOptions options;
    try {
        options = parseCommandLine({argv + 1, argv + argc});
    } catch (const UsageError& error) {
        std::cerr << usageErrorText(kProgramName, error.what());
        return kUsage;
    }
    if (options.help) {
        std::cout << usageText();
        return 0;
    }
    if (options.version) {
        std::cout << versionText();
        return 0;
    }
    return run(options);
}
