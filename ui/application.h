#pragma once
// The program from start to end: the window is made and filled, shown, and
// run until it is closed or a stop signal ends it; either way the serial link
// is released.

#include "ui/form_environment.h"

#include <functional>

class QApplication;
class TForm1;

// Runs the tool in app and returns the exit status: 0 once the window is
// closed; 128 + the signal's number once SIGINT, SIGTERM or SIGHUP has ended
// it (TForm1::endForSignal), the port released as by a close. afterShow, when
// given, is called with the window once it is shown.
int runTavrin(QApplication& app, const FormEnvironment& environment = {},
              const std::function<void(TForm1&)>& afterShow = {});
