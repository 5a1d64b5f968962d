#pragma once
// The port that the user last opened, kept per user in the settings file, so
// that the next start opens it rather than "COM1".

#include <QString>

// The remembered port; empty when there is none.
QString rememberedPort(const QString& settingsFile);
void rememberPort(const QString& settingsFile, const QString& port);
