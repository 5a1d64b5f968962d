#pragma once
// A FormEnvironment of the test's own: a temporary folder in the form of
// /sys/class/tty with the given serial ports (each bound to a driver) and
// other terminals (without one), a lock folder, and paths for Save.ini and the
// user's settings.

#include "temp_dir.h"
#include "ui/form_environment.h"

#include <QDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

class FormTestEnvironment {
public:
    explicit FormTestEnvironment(std::initializer_list<const char*> serialPorts = {"ttyS0", "ttyS1"},
                                 std::initializer_list<const char*> otherTerminals = {"tty0", "console"})
    {
        const QDir root(QString::fromStdString(m_folder.path().string()));
        for (const char* port : serialPorts) EXPECT_TRUE(root.mkpath(QStringLiteral("tty/%1/device/driver").arg(port)));
        for (const char* terminal : otherTerminals) EXPECT_TRUE(root.mkpath(QStringLiteral("tty/%1").arg(terminal)));
        EXPECT_TRUE(root.mkpath(QStringLiteral("lock")));
        m_environment.sysClassTty = root.filePath(QStringLiteral("tty")).toStdString();
        m_environment.lockDirectory = root.filePath(QStringLiteral("lock")).toStdString();
        m_environment.presetPath = root.filePath(QStringLiteral("Save.ini")).toStdString();
        m_environment.settingsPath = root.filePath(QStringLiteral("config/tavrin.conf")).toStdString();
        m_environment.runtimeFolder = root.filePath(QStringLiteral("runtime")).toStdString();
    }

    FormEnvironment& environment() { return m_environment; }
    // A folder of the test's own.
    const std::filesystem::path& folder() const { return m_folder.path(); }
    operator const FormEnvironment&() const { return m_environment; }

private:
    tavrin::testing_support::TempDir m_folder;
    FormEnvironment m_environment;
};
