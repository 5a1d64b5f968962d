#include "ui/port_memory.h"

#include "link/serial_link.h"

#include <QSettings>

namespace {

// Read without Qt by the command-line programmer too: an INI section
// [serial] with the key lastPort.
constexpr char kLastPortKey[] = "serial/lastPort";

}  // namespace

QString rememberedPort(const QString& settingsFile)
{
    return QSettings(settingsFile, QSettings::IniFormat).value(kLastPortKey).toString();
}

void rememberPort(const QString& settingsFile, const QString& port)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(kLastPortKey, port);
    settings.sync();
}

QString portAtStart(const QString& commandLinePort, const QString& settingsFile)
{
    if (!commandLinePort.isEmpty()) return commandLinePort;
    if (QString remembered = rememberedPort(settingsFile); !remembered.isEmpty()) return remembered;
    return QString::fromLatin1(tavrin::SerialLink::kDefaultPort);
}
