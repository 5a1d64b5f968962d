/*
 * Turns tavrin-controller's arguments into ControllerOptions through the shared option reader, and
 * holds the texts shown for --help and --version.
 */
#include "controller/command_line.h"

namespace tavrin::controller {

ControllerOptions parseCommandLine(const std::vector<std::string>& arguments)
{
    ControllerOptions options;
    // The setters capture options by reference, so readCommandOptions fills it as it reads; the
    // two rows ending in true are --help and --version, the ones the header says end the reading.
    const CommandOption table[] = {
        {"help", 'h', nullptr, [&](const std::string&) { options.help = true; }, true},
        {"version", 'V', nullptr, [&](const std::string&) { options.version = true; }, true},
        {"listen", 0, "a value", [&](const std::string& value) { options.listenDevice = value; }},
        {"save", 0, "a value", [&](const std::string& value) { options.saveFile = value; }},
    };
    // A UsageError from the reader passes straight out, with no options returned.
    readCommandOptions(arguments, table);
    return options;
}

std::string usageText()
{
    // The default file named here must stay the same as kDefaultSaveFile, and the exit statuses
    // listed must match what the controller's main returns.
    return "Usage: tavrin-controller [--listen DEVICE] [--save FILE]\n"
           "       tavrin-controller -h | -V\n"
           "A virtual Tavrin controller: decodes and checks the programming frames on its\n"
           "line, shows each frame and every departure from the frame's form as it comes,\n"
           "and keeps what each IO was programmed with.\n"
           "\n"
           "Without --listen it makes a pseudo-terminal set up as the controller's end of\n"
           "the cable (9600 8N1 raw), prints its device path on the first line, and links\n"
           "it as $XDG_RUNTIME_DIR/tavrin/virtual-controller while it runs; give either to\n"
           "tavrin --port or tavrin-program --port, or pick \"virtual-controller\" in the\n"
           "window's port chooser.\n"
           "\n"
           "  --listen DEVICE  read a real serial port instead (a second adapter wired to\n"
           "                   listen on the line)\n"
           "  --save FILE      where the memory is written, one preset section IO<n> per IO\n"
           "                   programmed, after each frame and at the end\n"
           "                   (default: tavrin-controller.ini in the working folder)\n"
           "  -h, --help       show this text\n"
           "  -V, --version    show the version\n"
           "\n"
           "Ctrl+C, SIGTERM or SIGHUP ends it: the memory is written and the link removed.\n"
           "Exit status: 0 ended by a signal, 1 the line or the memory failed, 2 usage error.\n";
}

// TAVRIN_VERSION must expand to a string literal: it is joined to " " and "\n" by literal
// concatenation, then appended to the program name.
std::string versionText() { return std::string(kProgramName) + " " TAVRIN_VERSION "\n"; }

}  // namespace tavrin::controller
