#pragma once
// Small helpers for building controls from the layout tables: names, places
// and the UTF-8 texts of the tables.

#include "ui/main_window_layout_tables.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace tavrin::layout {

inline QString utf8(const char* text) { return QString::fromUtf8(text); }

inline QString numbered(const char* prefix, int n) { return utf8(prefix) + QString::number(n); }

template <typename Widget>
Widget* named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

inline void setPlace(QWidget* widget, const Place& place)
{
    widget->setGeometry(place.x, place.y, place.width, place.height);
}

inline void setPlace(QWidget* widget, const Place& place, int y)
{
    widget->setGeometry(place.x, y, place.width, place.height);
}

// Labels keep the design's top-left corner but take the size of their text in
// the window's font.
inline QLabel* makeLabel(const QString& text, const QString& name, int x, int y, QWidget* parent)
{
    auto* label = named(new QLabel(text, parent), name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

}  // namespace tavrin::layout
