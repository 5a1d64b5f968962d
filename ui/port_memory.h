#pragma once
// The port that the user last opened, kept per user in the settings file, so
// that the next start opens it rather than "COM1".

#include <QString>

// The remembered port; empty when there is none.
QString rememberedPort(const QString& settingsFile);
void rememberPort(const QString& settingsFile, const QString& port);

// The port that start-up opens: the one given on the command line, else the
// remembered one, else "COM1".
QString portAtStart(const QString& commandLinePort, const QString& settingsFile);
