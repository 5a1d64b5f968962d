// A held-back line during a programming run from the window: the time from
// the click on an IO button (the first frame's write starts at once) to the
// error box that ends the run, and how well the window kept being served
// meanwhile: the longest gap between the ticks of a 10 ms timer.
//
// The line is a pseudo-terminal whose output is suspended (tcflow TCOOFF), so
// the first frame (10 bytes) waits out its whole deadline, 100 ms x 10 + 1000 ms.
//
// Usage: bench_stalled_write [runs]   (default 3; about 2 s per run)

#include "ui/main_window.h"
#include "ui/user_notifier.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class TimedNotifier final : public UserNotifier {
public:
    void showMessage(const QString& message) override { std::printf("unexpected message: %s\n", qPrintable(message)); }
    void showError(const QString& failureMessage) override
    {
        shownAt = Clock::now();
        text = failureMessage;
    }
    std::optional<Clock::time_point> shownAt;
    QString text;
};

bool oneRun(int run)
{
    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
    QTemporaryDir folder;
    FormEnvironment environment;
    environment.port = name;
    environment.lockDirectory = folder.path().toStdString();
    environment.sysClassTty = QDir(folder.path()).filePath(QStringLiteral("no-tty")).toStdString();
    environment.presetPath = QDir(folder.path()).filePath(QStringLiteral("Save.ini")).toStdString();

    TForm1 form(environment);
    auto notifier = std::make_unique<TimedNotifier>();
    TimedNotifier& boxes = *notifier;
    form.setNotifier(std::move(notifier));
    form.FormCreate();
    form.show();
    form.findChild<QWidget*>(QStringLiteral("edt1"))->setProperty("text", QStringLiteral("AA"));
    form.findChild<QComboBox*>(QStringLiteral("LEDIP1"))->setCurrentIndex(4);
    form.findChild<QCheckBox*>(QStringLiteral("chk1"))->setChecked(true);
    ::tcflow(slave, TCOOFF);

    QTimer ticker;
    std::optional<Clock::time_point> lastTick;
    double longestGapMs = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (lastTick) longestGapMs = std::max(longestGapMs, msBetween(*lastTick, now));
        lastTick = now;
        ++ticks;
    });
    ticker.start(10);
    const auto clicked = Clock::now();
    QTest::mouseClick(form.findChild<QWidget*>(QStringLiteral("IO1")), Qt::LeftButton);
    ticker.stop();

    const bool ok = boxes.shownAt.has_value();
    if (ok)
        std::printf("run %d: click to box %.1f ms (deadline 2000 ms); \"%s\"; timer ticks %d, longest gap %.1f ms\n",
                    run, msBetween(clicked, *boxes.shownAt), qPrintable(boxes.text), ticks, longestGapMs);
    else
        std::printf("run %d: no error box\n", run);
    ::close(master);
    ::close(slave);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bool ok = true;
    for (int run = 1; run <= runs; ++run) ok = oneRun(run) && ok;
    return ok ? 0 : 1;
}
