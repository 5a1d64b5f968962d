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
    return QString::fromStdString(tavrin::SerialLink::portAtStart(commandLinePort.toStdString(),
                                                                   rememberedPort(settingsFile).toStdString()));
}
