#include "app/start_options.h"

#include "platform/command_options.h"

#include <vector>

namespace tavrin {

CommandLine parseCommandLine(int argc, const char* const argv[])
{
    CommandLine result;
    using Action = CommandLine::Action;
    const CommandOption table[] = {
        {"help", 'h', nullptr, [&](const std::string&) { result.action = Action::ShowHelp; }, true},
        {"version", 'V', nullptr, [&](const std::string&) { result.action = Action::ShowVersion; }, true},
        {"port", 'p', "a port name", [&](const std::string& value) { result.options.port = value; }},
    };
    try {
        readCommandOptions({argv + 1, argv + argc}, table);
    } catch (const UsageError& error) {
        result.action = Action::Fail;
        result.error = error.what();
    }
    return result;
}

std::string usageText()
{
    return "Usage: tavrin [-p NAME]\n"
           "       tavrin -h | -V\n"
           "\n"
           "Programs the Tavrin serial controller from a window.\n"
           "\n"
           "Options:\n"
           "  -p, --port NAME  open the port NAME at start in place of COM1: COM3\n"
           "                   (/dev/ttyS2), ttyUSB0, /dev/ttyACM0 ...\n"
           "  -h, --help       print this help and exit\n"
           "  -V, --version    print the version and exit\n"
           "\n"
           "Presets are kept in Save.ini beside the program when its folder is\n"
           "writable, otherwise in $XDG_CONFIG_HOME/tavrin/Save.ini\n"
           "(~/.config/tavrin/Save.ini). See tavrin(1).\n";
}

std::string versionText() { return "tavrin " TAVRIN_VERSION "\n"; }

}  // namespace tavrin
