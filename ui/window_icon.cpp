#include "ui/window_icon.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

class IconAfterFirstPaint final : public QObject {
public:
    explicit IconAfterFirstPaint(std::function<QIcon()> makeIcon)
        : QObject(QCoreApplication::instance()), m_makeIcon(std::move(makeIcon))
    {
        // On the application, the filter sees every window's events; it goes
        // once it has seen the first paint, so it costs nothing after.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType()
            || !static_cast<QWidget*>(watched)->isWindow())
            return false;
        m_seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued: the window's paint pass ends by putting it on the screen,
        // and only then does the icon's work begin. A box shown before the
        // main window (the start-up message) counts as the first window.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QApplication::setWindowIcon(m_makeIcon());
                deleteLater();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    std::function<QIcon()> m_makeIcon;
    bool m_seen = false;
};

}  // namespace

void setWindowIconOnceShown(std::function<QIcon()> makeIcon) { new IconAfterFirstPaint(std::move(makeIcon)); }
