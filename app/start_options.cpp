#include "app/start_options.h"

#include <string_view>

namespace tavrin {
namespace {

constexpr std::string_view kPortOption = "--port";

}  // namespace

CommandLine parseCommandLine(int argc, const char* const argv[])
{
    CommandLine result;
    const auto fail = [&result](std::string error) {
        result.action = CommandLine::Action::Fail;
        result.error = std::move(error);
        return result;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "-h" || word == "--help") {
            result.action = CommandLine::Action::ShowHelp;
            return result;
        }
        if (word == "--version") {
            result.action = CommandLine::Action::ShowVersion;
            return result;
        }
        if (word == kPortOption) {
            // A following option is taken for a forgotten name, not for a port.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-')
                return fail("option --port needs a port name");
            result.options.port = argv[++i];
            continue;
        }
        if (word.starts_with("--port=")) {
            const std::string_view name = word.substr(kPortOption.size() + 1);
            if (name.empty()) return fail("option --port needs a port name");
            result.options.port = std::string(name);
            continue;
        }
        if (word.starts_with("-")) return fail("unknown option " + std::string(word));
        return fail("unexpected argument " + std::string(word));
    }
    return result;
}

std::string usageText()
{
    return "Usage: tavrin [--port NAME]\n"
           "       tavrin --help | --version\n"
           "\n"
           "Programs the Tavrin serial controller from a window.\n"
           "\n"
           "Options:\n"
           "  --port NAME  open the port NAME at start in place of COM1: COM3\n"
           "               (/dev/ttyS2), ttyUSB0, /dev/ttyACM0 ...\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "Presets are kept in Save.ini beside the program when its folder is\n"
           "writable, otherwise in $XDG_CONFIG_HOME/tavrin/Save.ini\n"
           "(~/.config/tavrin/Save.ini). See tavrin(1).\n";
}

std::string versionText() { return "tavrin " TAVRIN_VERSION "\n"; }

}  // namespace tavrin
