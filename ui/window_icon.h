#pragma once
// The program's window icon, given to the window system only once the first
// window is on the screen: decoding the pictures and handing them over takes
// longer than anything else the program adds to its start, and no desktop
// needs the icon before the window shows. Windows made after that take it at
// once.

#include <QIcon>

#include <functional>

// Installs a watcher on the application (which must exist) that, after the
// first paint of any top-level window has reached the screen, calls makeIcon
// once and makes its result the application's window icon, for that window
// and every later one.
void setWindowIconOnceShown(std::function<QIcon()> makeIcon);
