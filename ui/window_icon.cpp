#include "ui/window_icon.h"

#include "ui/first_paint.h"

#include <QApplication>

void setWindowIconOnceShown(std::function<QIcon()> makeIcon)
{
    // The application owns the filter; it stays, idle, once it has done this.
    new FirstPaintFilter([makeIcon = std::move(makeIcon)] { QApplication::setWindowIcon(makeIcon()); },
                         QCoreApplication::instance());
}
