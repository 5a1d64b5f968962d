// How soon the window notices a port's device going and a new port coming:
// - hang-up: from closing the far side of the open pseudo-terminal (as a USB
//   adapter pulled out) to the connection light going dark, with no input;
// - new port: from a port appearing in a folder in the form of
//   /sys/class/tty to the port chooser listing it.
//
// Usage: bench_port_watch [runs]   (default 10)

#include "ui/main_window.h"
#include "ui/user_notifier.h"
#include "widgets/connection_light.h"
#include "widgets/port_chooser.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class SilentNotifier final : public UserNotifier {
public:
    void showMessage(const QString& message) override { std::printf("unexpected message: %s\n", qPrintable(message)); }
    void showError(const QString& message) override { std::printf("unexpected error: %s\n", qPrintable(message)); }
};

// Milliseconds from now until condition holds, or -1 after 5 s.
double msUntil(const std::function<bool()>& condition)
{
    const auto start = Clock::now();
    if (!QTest::qWaitFor(condition, 5000)) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Measured {
    double hangUpMs = -1;
    double newPortMs = -1;
};

Measured oneRun(int run)
{
    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return {};
    QTemporaryDir folder;
    const std::filesystem::path root = folder.path().toStdString();
    std::filesystem::create_directories(root / "tty");
    FormEnvironment environment;
    environment.port = name;
    environment.lockDirectory = root.string();
    environment.sysClassTty = (root / "tty").string();
    environment.presetPath = (root / "Save.ini").string();
    environment.settingsPath = (root / "tavrin.conf").string();

    TForm1 form(environment);
    form.setNotifier(std::make_unique<SilentNotifier>());
    form.FormCreate();
    form.show();
    const auto* light = form.findChild<ConnectionLight*>(QStringLiteral("cmld1"));
    const auto* chooser = form.findChild<PortChooser*>(QStringLiteral("cbb1"));

    Measured m;
    const std::string port = "ttyUSB" + std::to_string(run);
    m.newPortMs = [&] {
        const auto start = Clock::now();
        std::filesystem::create_directories(root / "tty" / port / "device" / "driver");
        if (!QTest::qWaitFor([&] { return chooser->findText(QString::fromStdString(port)) >= 0; }, 5000)) return -1.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }();
    ::close(master);
    m.hangUpMs = msUntil([&] { return !light->isLit(); });
    ::close(slave);
    return m;
}

void report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-9s min %7.1f ms  median %7.1f ms  max %7.1f ms  (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
                ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::vector<double> hangUps, newPorts;
    for (int run = 0; run < runs; ++run) {
        const Measured m = oneRun(run);
        if (m.hangUpMs < 0 || m.newPortMs < 0) {
            std::printf("run %d: not noticed within 5 s\n", run);
            return 1;
        }
        hangUps.push_back(m.hangUpMs);
        newPorts.push_back(m.newPortMs);
    }
    report("hang-up", hangUps);
    report("new port", newPorts);
    return 0;
}
