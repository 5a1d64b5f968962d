/*
 * Turns a program path into a caption: folder dropped, name cut at its first full stop, the rest
 * lower-cased.
 */
#include "ui/app_title.h"

#include <QFileInfo>

QString applicationTitle(const QString& programPath)
{
    QString name = QFileInfo(programPath).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    // A name that starts with a full stop, such as ".tool", is left empty and is returned as it
    // is.
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}
