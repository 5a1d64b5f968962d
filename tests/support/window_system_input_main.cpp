// The main() of the tests that give input through the window system's queue:
// as qt_test_main.cpp, but the evdev input plugins are loaded with the
// application, reading the pipes of WindowSystemInput.

#include "private_user_folders.h"
#include "window_system_input.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_GENERIC_PLUGINS", WindowSystemInput::instance().pluginSpecification());
    const tavrin::testing_support::PrivateUserFolders userFolders;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
