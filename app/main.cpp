#include "app/start_options.h"
#include "link/open_failure.h"
#include "platform/command_options.h"
#include "platform/standard_streams.h"
#include "platform/system_facts.h"
#include "platform/user_places.h"
#include "ui/application.h"
#include "ui/form_environment.h"
#include "ui/window_icon.h"
#include "ui/window_language.h"

#include <QApplication>
#include <QIcon>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The sizes window managers draw a window's own icon at: title bars and
// taskbars scale these down, switchers take them as they are. Docks, menus and
// software centres draw the larger ones from the desktop entry's icon theme.
QIcon programIcon()
{
    QIcon icon;
    for (const int size : {48, 64}) icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

// The language the window is asked for: --lang, else TAVRIN_LANG, else none
// (the system's own Chinese, whatever the locale says).
std::optional<std::string> askedLanguage(const tavrin::StartOptions& options)
{
    if (options.language) return options.language;
    const QByteArray asked = qgetenv("TAVRIN_LANG");
    if (asked.isEmpty()) return std::nullopt;
    std::optional<std::string> language = tavrin::languageCode(asked.toStdString());
    if (!language)
        std::cerr << "tavrin: TAVRIN_LANG=" << asked.toStdString()
                  << " is not a language of the window (en or zh); it stays in Chinese\n";
    return language;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file: a closed standard stream must not become
    // the port, whose line would then carry Qt's and the program's messages.
    if (!tavrin::keepStandardStreamsOpen()) return 1;
    const tavrin::CommandLine command = tavrin::parseCommandLine(argc, argv);
    switch (command.action) {
    case tavrin::CommandLine::Action::ShowHelp: std::cout << tavrin::usageText(); return 0;
    case tavrin::CommandLine::Action::ShowVersion: std::cout << tavrin::versionText(); return 0;
    case tavrin::CommandLine::Action::Fail: std::cerr << tavrin::usageErrorText("tavrin", command.error); return 2;
    case tavrin::CommandLine::Action::Run: break;
    }

    // Qt reads its own options (-platform, -style, -session ...) from the
    // words set apart for it; the program's own are read already.
    std::vector<std::string> qtWords = command.qtArguments;
    std::vector<char*> qtArgv{argv[0]};
    for (std::string& word : qtWords) qtArgv.push_back(word.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArgv.size()) - 1;
    QApplication app(qtArgc, qtArgv.data());
    // The boxes take their caption from the application's name: "Tavrin",
    // though the installed command is the lower-case "tavrin".
    QApplication::setApplicationName(QStringLiteral("Tavrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVRIN_APP_ID));
    setWindowIconOnceShown(programIcon);
    if (askedLanguage(command.options) == "en" && !useWindowLanguage(WindowLanguage::English))
        std::cerr << "tavrin: the English texts cannot be loaded; the window stays in Chinese\n";

    FormEnvironment environment;
    if (command.options.port) environment.port = *command.options.port;
    environment.portFromEnvironment = tavrin::environmentValue(tavrin::kPortVariable);
    return runTavrin(app, environment);
}
