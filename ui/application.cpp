#include "ui/application.h"

#include "platform/stops.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QSocketNotifier>

namespace {

// The exit status after a stop signal, as a shell reports a program that
// ended on one: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
constexpr int kSignalStatusBase = 128;

}  // namespace

int runTavrin(QApplication& app, const FormEnvironment& environment, const std::function<void(TForm1&)>& afterShow)
{
    // The boxes are top-level windows of their own and take the application's
    // font, not the main window's.
    QApplication::setFont(TForm1::windowFont());
    // Taken before the port is opened, so that from then on every stop
    // signal ends the window as closing it does: the port is released as the
    // window goes (its lock file, exclusive mode and line settings too).
    tavrin::Stops stops;
    QSocketNotifier signalNotifier(stops.descriptor(), QSocketNotifier::Read);
    TForm1 form(environment);
    int stoppedBy = 0;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &form, [&] {
        const int signal = stops.take();
        if (signal == 0 || stoppedBy != 0) return;
        stoppedBy = signal;
        form.endForSignal();
    });
    form.FormCreate();  // its box, if any, comes before the window
    // A signal that came while the start-up box was up has closed it.
    if (stoppedBy != 0) return kSignalStatusBase + stoppedBy;
    form.show();
    if (afterShow) afterShow(form);
    const int status = app.exec();
    return stoppedBy != 0 ? kSignalStatusBase + stoppedBy : status;
}
