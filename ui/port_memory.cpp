#include "ui/port_memory.h"

#include "presets/remembered_port.h"

#include <iostream>
#include <system_error>

// The window and the command-line programmer read and write the file through
// the same code: one form, and the same care as to whose file it is.

QString rememberedPort(const QString& settingsFile)
{
    return QString::fromStdString(tavrin::rememberedPort(settingsFile.toStdString()));
}

void rememberPort(const QString& settingsFile, const QString& port)
{
    // The port is open by now; not keeping it for the next start is worth a
    // word, not an error box.
    try {
        tavrin::rememberPort(port.toStdString(), settingsFile.toStdString());
    } catch (const std::system_error& failure) {
        std::cerr << "tavrin: warning: the port is not remembered in " << settingsFile.toStdString() << ": "
                  << failure.code().message() << '\n';
    }
}
