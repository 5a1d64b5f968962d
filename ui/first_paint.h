#pragma once
// The moment the first window of a Qt program is on the screen, for what
// must not delay it (the window's icon) and for the start-up benchmark that
// measures it (bench/first_paint_plugin.cpp), which loads this into any Qt
// program, so it is made of this header alone.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

// Calls then once, on the turn of the event loop after the first paint of the
// first top-level window: the window's paint pass ends by putting it on the
// screen, and only then does then run. A box shown before the main window
// (the start-up message) counts as the first window. Made before that window
// is shown. The filter is on the application, where it sees every window's
// events, and goes once it has seen that paint, so it costs nothing after.
class FirstPaintFilter final : public QObject {
public:
    explicit FirstPaintFilter(std::function<void()> then, QObject* parent = nullptr)
        : QObject(parent), m_then(std::move(then))
    {
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType() ||
            !static_cast<QWidget*>(watched)->isWindow())
            return false;
        m_seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        QMetaObject::invokeMethod(
            this, [this] { m_then(); }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void()> m_then;
    bool m_seen = false;
};
