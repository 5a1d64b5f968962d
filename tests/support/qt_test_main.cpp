// The main() of every widget test: GoogleTest runs inside a QApplication.
// Test discovery runs the binary without the test environment, so the
// offscreen platform is chosen here when nothing else is.

#include "private_user_folders.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const tavrin::testing_support::PrivateUserFolders userFolders;
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
