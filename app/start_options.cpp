/*
 * Reads the command line before the application object exists. Qt's own options, each with its
 * value, are first moved out of the words, and the rest go through readCommandOptions against a
 * table whose handlers fill a CommandLine. A UsageError thrown by either step turns the result
 * into Fail and carries its message. languageCode reduces a locale-like name to "en" or "zh";
 * --lang uses it here and the TAVRIN_LANG check in main uses it too.
 */
#include "app/start_options.h"

#include "platform/command_options.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace tavrin {

namespace {

struct QtOption {
    std::string_view name;  // without its dash
    // When true and no "=value" is attached, the next word is taken as the value, whatever it
    // looks like.
    bool takesValue;
};

// The options that QGuiApplication, QApplication and the xcb platform read
// from the command line (Qt 6). Qt takes each with one dash or two.
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"reverse", false},
    {"qmljsdebugger", true},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
    {"testability", false},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"visual", true},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
};

// The option word names, when it is one of Qt's; "-style=fusion" carries its value.
const QtOption* qtOptionOf(std::string_view word, bool& valueAttached)
{
    if (!word.starts_with('-')) return nullptr;
    // "--platform" and "-platform" both reduce to "platform"; a lone "-" becomes empty and matches
    // nothing.
    word.remove_prefix(word.starts_with("--") ? 2 : 1);
    const std::size_t equals = word.find('=');
    // Without '=', equals is npos, so the substr below keeps the whole word as the name.
    valueAttached = equals != std::string_view::npos;
    const std::string_view name = word.substr(0, equals);
    const auto* option =
        std::find_if(std::begin(kQtOptions), std::end(kQtOptions), [&](const QtOption& o) { return o.name == name; });
    // A value attached to an option that takes none ("-reverse=1") makes the word not Qt's, so it
    // stays with the program's words.
    if (option == std::end(kQtOptions) || (valueAttached && !option->takesValue)) return nullptr;
    return option;
}

// Moves Qt's options with their values from words to qt; throws UsageError
// for one without its value.
std::vector<std::string> setQtOptionsApart(const std::vector<std::string>& words, std::vector<std::string>& qt)
{
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // After "--", every word, "--" itself included, stays the program's, so a Qt-looking word
        // there is not moved.
        if (words[i] == "--") {
            ours.insert(ours.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        bool valueAttached = false;
        const QtOption* option = qtOptionOf(words[i], valueAttached);
        if (!option) {
            ours.push_back(words[i]);
            continue;
        }
        qt.push_back(words[i]);
        if (!option->takesValue || valueAttached) continue;
        // "-style" as the last word has no value to take.
        if (i + 1 == words.size()) throw UsageError(words[i] + " needs a value");
        // The value is taken even when it begins with '-': "-style -p" gives Qt the style name
        // "-p".
        qt.push_back(words[++i]);
    }
    return ours;
}

}  // namespace

std::optional<std::string> languageCode(std::string_view name)
{
    std::string language;
    // Only the part before the first '_', '-', '.' or '@' counts, lowercased: "en_GB.UTF-8" gives
    // "en". An empty name gives an empty code and so nullopt.
    for (const char c : name.substr(0, name.find_first_of("_-.@")))
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (language == "en" || language == "zh") return language;
    return std::nullopt;
}

CommandLine parseCommandLine(int argc, const char* const argv[])
{
    CommandLine result;
    using Action = CommandLine::Action;
    // The handlers write into result by reference while readCommandOptions walks the words.
    const CommandOption table[] = {
        {"help", 'h', nullptr, [&](const std::string&) { result.action = Action::ShowHelp; }, true},
        {"version", 'V', nullptr, [&](const std::string&) { result.action = Action::ShowVersion; }, true},
        {"port", 'p', "a port name", [&](const std::string& value) { result.options.port = value; }},
        {"lang", 0, "a language",
         [&](const std::string& value) {
             result.options.language = languageCode(value);
             if (!result.options.language) throw UsageError("unknown language '" + value + "' for --lang (en or zh)");
         }},
    };
    try {
        // Qt's words are set apart first, so none of them reaches readCommandOptions. argv[0] is
        // skipped.
        const std::vector<std::string> ours = setQtOptionsApart({argv + 1, argv + argc}, result.qtArguments);
        readCommandOptions(ours, table);
    } catch (const UsageError& error) {
        // A Qt option without its value throws before readCommandOptions runs, so even an earlier
        // --help then ends in Fail.
        result.action = Action::Fail;
        result.error = error.what();
    }
    return result;
}

std::string usageText()
{
    return "Usage: tavrin [-p NAME] [--lang LANGUAGE] [QT-OPTION]...\n"
           "       tavrin -h | -V\n"
           "\n"
           "Programs the Tavrin serial controller from a window.\n"
           "\n"
           "Options:\n"
           "  -p, --port NAME  open NAME at start in place of the remembered port or COM1:\n"
           "                   COM3 (/dev/ttyS2), ttyUSB0, /dev/ttyACM0, /dev/pts/3 ...\n"
           "      --lang en    show the window in English (zh: in Chinese, as without it);\n"
           "                   TAVRIN_LANG=en does the same\n"
           "  -h, --help       print this help and exit\n"
           "  -V, --version    print the version and exit\n"
           "\n"
           "Qt's own options are taken as well: -platform NAME, -style NAME,\n"
           "-display DISPLAY, -reverse, -session ID, -qwindowgeometry GEOMETRY, -name NAME\n"
           "and the others of Qt's documentation.\n"
           "\n"
           "Presets are kept in Save.ini beside the program when its folder is\n"
           "writable, otherwise in $XDG_CONFIG_HOME/tavrin/Save.ini\n"
           "(~/.config/tavrin/Save.ini). See tavrin(1).\n";
}

// TAVRIN_VERSION must expand to a string literal, which is joined with the text around it at
// compile time.
std::string versionText() { return "tavrin " TAVRIN_VERSION "\n"; }

}  // namespace tavrin
