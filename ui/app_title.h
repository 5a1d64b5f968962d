#pragma once

#include <QString>

// The caption of every box: the program file's name without its folder, cut
// before its first full stop, every character after the first in lower case
// ("Tool.Setup.exe" gives "Tool", "MYTOOL.EXE" gives "Mytool").
QString applicationTitle(const QString& programPath);
