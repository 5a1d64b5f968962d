#pragma once
// The program's command line. It is read before the application object
// exists, so --help, --version and a mistyped option need no display and
// open no port or window. Qt's own options (-platform, -style, -session ...)
// are set apart for the application object, which reads them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// What the command line asks of a window that is to be started.
struct StartOptions {
    // --port NAME: the port opened at start in place of the remembered one or
    // "COM1", in any form the port chooser accepts ("COM3", "ttyUSB0",
    // "/dev/ttyACM0").
    std::optional<std::string> port;
    // --lang: "en" or "zh" (languageCode); none given, TAVRIN_LANG decides.
    std::optional<std::string> language;
};

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    StartOptions options;  // for Run
    // Qt's own options, each followed by its value, in the order given: the
    // words after the program's name that the application object is to read.
    std::vector<std::string> qtArguments;
    std::string error;  // for Fail: one line without its end of line
};

// Options: -h/--help, -V/--version, -p/--port NAME, --lang LANGUAGE, read as
// readCommandOptions reads them, and Qt's own options as Qt reads them:
// "-platform xcb", "--platform xcb", "-style=fusion", "-reverse" (the
// options of QGuiApplication, QApplication and the xcb platform). A word is
// Qt's only when it is one of Qt's options in full, so "-pCOM3" stays -p;
// Qt's options take their value from the next word whatever it looks like,
// as Qt does, and fail without one. The first of --help and --version wins
// over everything after it; an unknown option, a word that is not an option,
// --port without a name or --lang with an unknown language fails (and so
// does a name that begins with '-' given as a word of its own: "--port
// --help" forgot the name). After "--" nothing is an option, not even Qt's.
CommandLine parseCommandLine(int argc, const char* const argv[]);

// The language that name asks for: "en" for English ("en", "en_GB.UTF-8",
// "EN"), "zh" for the system's own Chinese ("zh", "zh_CN"); nullopt for
// anything else.
std::optional<std::string> languageCode(std::string_view name);

// The text --help prints, ending in a line end.
std::string usageText();
// The text --version prints: "tavrin <version>" and a line end.
std::string versionText();

}  // namespace tavrin
