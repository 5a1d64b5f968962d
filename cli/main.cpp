// tavrin-program: programs one IO of the Tavrin controller from a Save.ini
// preset without a window, for scripted and headless use.

#include "cli/command_line.h"
#include "cli/new_section.h"
#include "cli/port_list.h"
#include "cli/preset_check.h"
#include "cli/programmer.h"
#include "cli/run_report.h"
#include "cli/stop_signals.h"
#include "platform/user_places.h"
#include "presets/preset_store.h"
#include "presets/remembered_port.h"
#include "record/run_record.h"
#include "run/recorded_run.h"

#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>

namespace {

int programmerMain(int argc, char* argv[], tavrin::cli::StopSignals& stops)
{
    using namespace tavrin;
    using namespace tavrin::cli;
    cli::ProgrammerOptions options;
    const std::string remembered = rememberedPort();
    try {
        const OptionDefaults defaults{remembered, defaultPresetFile()};
        options = parseCommandLine({argv + 1, argv + argc}, defaults);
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
    PortContext ports;
    ports.origin.port = options.port;
    if (options.portGiven) {
        ports.origin.kind = PortOrigin::Kind::Given;
        ports.origin.from = "--port";
    } else if (!remembered.empty()) {
        ports.origin.kind = PortOrigin::Kind::Remembered;
        ports.origin.from = settingsFilePath().string();
    }
    ports.places.runtimeFolder = userRuntimeFolder().string();
    try {
        if (options.mode == ProgrammerOptions::Mode::Check) return checkPresets(options, std::cout, std::cerr);
        if (options.mode == ProgrammerOptions::Mode::Show) return showPreset(options, std::cout, std::cerr);
        if (options.mode == ProgrammerOptions::Mode::NewSection) return writeNewSection(options, std::cout, std::cerr);
        return runProgrammer(options, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, runRecordPath(), stops,
                             ports);
    } catch (const std::exception& failure) {
        std::cerr << kProgramName << ": " << failure.what() << '\n';
        return 1;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    // A reader of the progress lines that goes away (`| head -1`) must not
    // kill the run halfway and leave the port's lock file behind: the lines
    // are then simply lost.
#ifdef SIGPIPE  // Windows has no such signal: a write to a pipe gone fails.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Before anything that may wait: reading tavrin.conf or Save.ini in a
    // home on a slow network folder is stopped as well.
    tavrin::cli::StopSignals& stops = tavrin::cli::StopSignals::start();
    const int status = programmerMain(argc, argv, stops);
    // The port is given back; a stop while the output is still being flushed
    // must not turn the run's status into an interruption.
    stops.finished(status);
    return status;
}
