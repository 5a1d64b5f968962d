// tavrin-program: programs one IO of the Tavrin controller from a Save.ini
// preset without a window, for scripted and headless use.

#include "cli/command_line.h"
#include "cli/programmer.h"
#include "presets/remembered_port.h"
#include "cli/run_report.h"
#include "platform/user_places.h"

#include <unistd.h>

#include <exception>
#include <iostream>

int main(int argc, char* argv[])
{
    using namespace tavrin;
    using namespace tavrin::cli;
    cli::ProgrammerOptions options;
    try {
        const OptionDefaults defaults{rememberedPort(), presetFilePath(programDirectory(), TAVRIN_INSTALLED_BINDIR)};
        options = parseCommandLine({argv + 1, argv + argc}, defaults);
    } catch (const UsageError& error) {
        std::cerr << kProgramName << ": " << error.what() << "\nTry '" << kProgramName << " --help'.\n";
        return kUsage;
    }
    if (options.help) {
        std::cout << usageText();
        return kAllSent;
    }
    const sigset_t stopSignals = blockStopSignals();
    try {
        return runProgrammer(options, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1, runRecordPath(),
                             stopSignals);
    } catch (const std::exception& failure) {
        std::cerr << kProgramName << ": " << failure.what() << '\n';
        return 1;
    }
}
