#include "ui/application.h"

#include "ui/main_window.h"

#include <QApplication>

int runTavrin(QApplication& app, const FormEnvironment& environment, const std::function<void(TForm1&)>& afterShow)
{
    // The boxes are top-level windows of their own and take the application's
    // font, not the main window's.
    QApplication::setFont(TForm1::windowFont());
    TForm1 form(environment);
    form.FormCreate();  // its box, if any, comes before the window
    form.show();
    if (afterShow) afterShow(form);
    return app.exec();
}
