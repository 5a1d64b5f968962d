// tavrin-program: programs one IO of the Tavrin controller from a Save.ini
// preset without a window, for scripted and headless use.

#include "cli/command_line.h"
#include "cli/new_section.h"
#include "cli/port_list.h"
#include "cli/preset_check.h"
#include "cli/programmer.h"
#include "cli/run_report.h"
#include "platform/command_arguments.h"
#include "platform/console_input.h"
#include "platform/console_output.h"
#include "platform/standard_streams.h"
#include "platform/stops.h"
#include "platform/system_facts.h"
#include "platform/user_places.h"
#include "presets/preset_store.h"
#include "presets/remembered_port.h"
#include "record/run_record.h"
#include "run/recorded_run.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

int programmerMain(int argc, char* argv[], tavrin::Stops& stops)
{
    using namespace tavrin;
    using namespace tavrin::cli;
    cli::ProgrammerOptions options;
    // Read when a run asks for it, and once: --help and the like open nothing.
    const auto portAtStartOfRun = [] {
        return portAtStart({}, {}, environmentValue(kPortVariable), rememberedPort(), settingsFilePath().string());
    };
    try {
        const OptionDefaults defaults{portAtStartOfRun, [] { return defaultPresetFile(); }};
        options = parseCommandLine(commandArguments(argc, argv), defaults);
    } catch (const UsageError& error) {
        std::cerr << usageErrorText(kProgramName, error.what());
        return kUsage;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? usageText() : versionText());
        return kAllSent;
    }
    if (options.listPorts) {
        PortListPlaces places;
        places.ports.runtimeFolder = userRuntimeFolder().string();
        printPortList(std::cout, places);
        return kAllSent;
    }
    try {
        if (options.mode == ProgrammerOptions::Mode::Check) return checkPresets(options, std::cout, std::cerr);
        if (options.mode == ProgrammerOptions::Mode::Show) return showPreset(options, std::cout, std::cerr);
        if (options.mode == ProgrammerOptions::Mode::NewSection) return writeNewSection(options, std::cout, std::cerr);
        PortContext ports;
        ports.origin = options.portOrigin;
        ports.places.runtimeFolder = userRuntimeFolder().string();
        const Console console{standardOutputIsTerminal(), standardErrorIsTerminal(), standardOutputGone};
        return runProgrammer(options, std::cout, std::cerr, console, runRecordPath(), stops, ports);
    } catch (const std::exception& failure) {
        std::cerr << kProgramName << ": " << failure.what() << '\n';
        return 1;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace tavrin::cli;
    // Before anything opens a file: a closed standard stream must not become
    // the port, whose line would then carry the program's messages.
    if (!tavrin::keepStandardStreamsOpen()) return 1;
    // Every line the program writes, Chinese refusals included, reads right
    // in a Windows console whatever its code page.
    const tavrin::ConsoleOutput console;
    // Before anything that may wait: reading tavrin.conf or Save.ini in a
    // home on a slow network folder is stopped as well. Should the program
    // still run a second after a stop, it waits on something that may never
    // return (an output nobody reads, a lock), and it ends there and then with
    // status 130, giving back what it can of the port; so does a second stop
    // at once. Never destroyed: the watcher may use it until the very end of
    // the process.
    tavrin::Stops& stops = *new tavrin::Stops(
        tavrin::Stops::HardEnd{kStopGrace, kInterrupted, std::string(kProgramName) + ": interrupted at once\n",
                               std::string(kProgramName) + ": interrupted: the run did not stop within a second\n"});
    const int status = programmerMain(argc, argv, stops);
    // The port is given back; a stop while the output is still being flushed
    // must not turn the run's status into an interruption.
    stops.finished(status);
    return status;
}
