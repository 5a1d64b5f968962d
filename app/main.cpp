#include "app/start_options.h"
#include "platform/command_options.h"
#include "platform/user_places.h"
#include "ui/application.h"
#include "ui/form_environment.h"
#include "ui/window_icon.h"

#include <QApplication>
#include <QIcon>

#include <iostream>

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

}  // namespace

int main(int argc, char* argv[])
{
    const tavrin::CommandLine command = tavrin::parseCommandLine(argc, argv);
    switch (command.action) {
    case tavrin::CommandLine::Action::ShowHelp: std::cout << tavrin::usageText(); return 0;
    case tavrin::CommandLine::Action::ShowVersion: std::cout << tavrin::versionText(); return 0;
    case tavrin::CommandLine::Action::Fail: std::cerr << tavrin::usageErrorText("tavrin", command.error); return 2;
    case tavrin::CommandLine::Action::Run: break;
    }

    QApplication app(argc, argv);
    // The boxes take their caption from the application's name: "Tavrin",
    // though the installed command is the lower-case "tavrin".
    QApplication::setApplicationName(QStringLiteral("Tavrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVRIN_APP_ID));
    setWindowIconOnceShown(programIcon);

    FormEnvironment environment;
    if (command.options.port) environment.port = *command.options.port;
    return runTavrin(app, environment);
}
