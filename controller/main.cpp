// tavrin-controller: a virtual Tavrin controller, for rehearsing and checking
// what the window and tavrin-program send without the hardware.

#include "controller/command_line.h"
#include "controller/listening.h"
#include "core/shown_text.h"
#include "link/com_port_error.h"
#include "link/controller_line.h"
#include "link/open_failure.h"
#include "link/serial_link.h"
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
// Where the programs take a port's lock file.
constexpr const char* kLockDirectory = SerialLink::kDefaultLockDirectory;

// Paths as they were given, which may hold anything: shown as text.
void introduce(const ControllerLine& line, const VirtualPortLink* link, const ControllerOptions& options)
{
    const std::string device = shownText(line.devicePath());
    std::cout << device << '\n';
    if (line.isVirtual()) {
        std::cout << kProgramName << ": a virtual Tavrin controller on " << device << " (9600 8N1 raw)\n";
        if (link) std::cout << "  also reachable as " << shownText(link->path().string()) << '\n';
        std::cout << "  program it with:  tavrin-program --port " << device << " --io N   or   tavrin --port " << device
                  << '\n';
    } else {
        std::cout << kProgramName << ": listening on " << device << " (9600 8N1 raw)\n";
    }
    std::cout << "  memory saved to " << shownText(options.saveFile.string()) << "; Ctrl+C ends" << std::endl;
}

int run(const ControllerOptions& options)
{
    // Ending is an ordinary way out of the loop, so that every destructor
    // runs: the memory is written and the link removed.
    Stops stops;
    std::optional<ControllerLine> line;
    try {
        line.emplace(options.listenDevice.empty() ? ControllerLine::makeVirtual()
                                                  : ControllerLine::listen(options.listenDevice, kLockDirectory));
    } catch (const EComPort& refused) {
        // Told as the programs tell it: who holds the port, or why it is none.
        std::cerr << explainOpenFailure(kProgramName, options.listenDevice, refused, kLockDirectory);
        return kFailed;
    } catch (const std::exception& failure) {
        std::cerr << kProgramName << ": " << shownText(failure.what()) << '\n';
        return kFailed;
    }
    // The stable name is a convenience: without it the device path serves.
    std::unique_ptr<VirtualPortLink> link;
    if (line->isVirtual()) {
        try {
            link = std::make_unique<VirtualPortLink>(userRuntimeFolder(), line->devicePath());
        } catch (const VirtualPortError& failure) {
            std::cerr << kProgramName << ": no stable link: " << shownText(failure.what()) << '\n';
        }
    }
    introduce(*line, link.get(), options);

    Session session(std::cout);
    const MemoryWrite write = [&](const ControllerMemory& memory) {
        PresetStore store(options.saveFile.string());
        memory.saveExplained(store);
    };
    const ListeningEnd end = listenOn(*line, stops.descriptor(), session, write, std::cerr);
    std::cout << closingLine(session, end, options.saveFile.string()) << std::endl;
    return end.saved && !end.lineFailed ? kEndedBySignal : kFailed;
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
