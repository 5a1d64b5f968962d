// The start-up benchmark's instrument: a Qt plugin that Qt itself loads into
// any Qt program started with QT_QPA_GENERIC_PLUGINS=tavrinfirstpaint and this
// plugin's folder on QT_PLUGIN_PATH. So the program measured is the one a
// user starts, from its own entry point, unchanged; the plain window is
// measured by the same means. Once the first top-level window has finished
// its first paint it prints one line on standard output,
// "first-paint-ns <CLOCK_MONOTONIC ns> cpu-ns <CPU time of the process so far>
// rss-kib <VmRSS>", and quits the application, which then ends by its usual
// way out. With TAVRIN_FIRST_PAINT_SMAPS=FILE it also copies
// /proc/self/smaps to FILE then.

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long long nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

long residentKib()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

class FirstPaintWatcher final : public QObject {
public:
    FirstPaintWatcher()
    {
        // A filter on the application object sees every object's events.
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the window's paint before the window does, and the
        // backing store is flushed to the screen right after the paint pass;
        // a zero timer runs on the next turn of the loop, after both.
        if (m_seen || event->type() != QEvent::Paint || !watched->isWidgetType()
            || !static_cast<QWidget*>(watched)->isWindow())
            return false;
        m_seen = true;
        QTimer::singleShot(0, [] {
            // Where the memory is, mapping by mapping, for a person to compare.
            if (const QByteArray copy = qgetenv("TAVRIN_FIRST_PAINT_SMAPS"); !copy.isEmpty()) {
                std::ifstream smaps("/proc/self/smaps");
                std::ofstream(copy.constData()) << smaps.rdbuf();
            }
            std::printf("first-paint-ns %lld cpu-ns %lld rss-kib %ld\n", nanoseconds(CLOCK_MONOTONIC),
                        nanoseconds(CLOCK_PROCESS_CPUTIME_ID), residentKib());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        return false;
    }

private:
    bool m_seen = false;
};

}  // namespace

class FirstPaintPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "first_paint_plugin.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        return key == QLatin1String("tavrinfirstpaint") ? new FirstPaintWatcher : nullptr;
    }
};

#include "first_paint_plugin.moc"
