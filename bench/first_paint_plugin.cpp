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

#include "ui/first_paint.h"

#include <QCoreApplication>
#include <QGenericPlugin>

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

}  // namespace

class FirstPaintPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "first_paint_plugin.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key != QLatin1String("tavrinfirstpaint")) return nullptr;
        // Qt deletes the plugin's object with the application.
        return new FirstPaintFilter([] {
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
    }
};

#include "first_paint_plugin.moc"
