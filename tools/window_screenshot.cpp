// Writes pictures of the main window for a person to compare with the design:
// main-window.png (the window as it opens) and main-window-entries.png (every
// entry filled, some included, an IO button under the pointer), into the
// folder given as the first argument (build/screenshots when built with the
// tests). Runs offscreen unless told otherwise; opens no port.

#include "ui/main_window.h"

#include "core/entry_table.h"
#include "widgets/styled_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

bool save(QWidget& window, const QDir& folder, const char* file)
{
    const QString path = folder.filePath(QString::fromLatin1(file));
    if (!window.grab().toImage().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(TForm1::windowFont());
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    if (!QDir().mkpath(folder.path())) return EXIT_FAILURE;
    // A port chooser with no ports, locks and Save.ini in a folder of its own.
    const QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir(scratch.path()).mkpath(QStringLiteral("lock"))) return EXIT_FAILURE;
    FormEnvironment environment;
    environment.sysClassTty = scratch.filePath(QStringLiteral("tty")).toStdString();
    environment.lockDirectory = scratch.filePath(QStringLiteral("lock")).toStdString();
    environment.presetPath = scratch.filePath(QStringLiteral("Save.ini")).toStdString();

    TForm1 opening(environment);
    if (!showActive(opening) || !save(opening, folder, "main-window.png")) return EXIT_FAILURE;
    opening.close();

    TForm1 filled(environment);
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        filled.findChild<QLineEdit*>(QStringLiteral("edt%1").arg(n))
            ->setText(QString::fromStdString(tavrin::EntryTable::DefaultDataText(n)));
        filled.findChild<QComboBox*>(QStringLiteral("LEDIP%1").arg(n))->setCurrentIndex(tavrin::kDefaultBaudChoice);
        filled.findChild<QCheckBox*>(QStringLiteral("chk%1").arg(n))->setChecked(n % 3 == 0);
    }
    if (!showActive(filled)) return EXIT_FAILURE;
    auto* io = filled.findChild<StyledButton*>(QStringLiteral("IO12"));
    QTest::mouseMove(io, QPoint(20, 10));
    if (!QTest::qWaitFor([&] { return io->isHovered(); })) return EXIT_FAILURE;
    return save(filled, folder, "main-window-entries.png") ? EXIT_SUCCESS : EXIT_FAILURE;
}
