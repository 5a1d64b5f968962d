// One start of the program, measured: the same start as the program's own
// (the application, the window made and filled, the port opened, the window
// shown), with the port, the lock folder and Save.ini of the benchmark's own.
// Prints the moment of the window's first paint and the resident memory then,
// and quits. Started by bench_startup, which gives it a free pseudo-terminal.
//
// Usage: bench_startup_probe --port /dev/pts/N --preset FILE

#include "bench/first_paint_report.h"
#include "ui/application.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Anything but a pseudo-terminal is refused, so that a probe started by hand
// never opens one of the machine's serial ports.
bool parseArguments(int argc, char** argv, FormEnvironment& environment)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            environment.port = argv[i + 1];
        else if (std::strcmp(argv[i], "--preset") == 0)
            environment.presetPath = argv[i + 1];
    }
    return environment.port.starts_with("/dev/pts/") && !environment.presetPath.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    FormEnvironment environment;
    if (!parseArguments(argc, argv, environment)) {
        std::fprintf(stderr, "usage: %s --port /dev/pts/N --preset FILE\n", argv[0]);
        return 2;
    }

    QApplication app(argc, argv);
    // The lock file of the port goes to a folder of the probe's own, never
    // to the machine's lock folder.
    QTemporaryDir lockFolder;
    if (!lockFolder.isValid()) return 1;
    environment.lockDirectory = lockFolder.path().toStdString();
    return runTavrin(app, environment, [](TForm1& form) { ReportFirstPaintAndQuit(form); });
}
