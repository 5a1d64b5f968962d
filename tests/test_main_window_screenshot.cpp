// Writes the window as it opens to screenshots/main-window.png in the build
// folder, for a person to compare with the design; the test itself only
// checks that the picture was taken and written.

#include "main_window.h"

#include "form_test_environment.h"
#include "styled_button.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString screenshotPath(const char* file) { return QDir(TAVRIN_SCREENSHOT_DIR).filePath(file); }

TEST(MainWindowScreenshot, WindowAsItOpensIsWrittenToAPng)
{
    FormTestEnvironment environment;
    TForm1 form(environment);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    const QImage shot = form.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(822, 442));
    ASSERT_TRUE(QDir().mkpath(TAVRIN_SCREENSHOT_DIR));
    EXPECT_TRUE(shot.save(screenshotPath("main-window.png")));
}

TEST(MainWindowScreenshot, WindowWithEntriesAndAHoveredIoButtonIsWrittenToAPng)
{
    FormTestEnvironment environment;
    TForm1 form(environment);
    form.bindEntryRows();
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        form.entryTable().entry(n).setDataText(tavrin::EntryTable::DefaultDataText(n));
        form.entryTable().entry(n).setBaudChoice(tavrin::kDefaultBaudChoice);
        form.entryTable().entry(n).setIncludeMark(n % 3 == 0);
    }
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    StyledButton* io = form.ioButton(12);
    QTest::mouseMove(io, QPoint(20, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return io->isHovered(); }));

    ASSERT_TRUE(QDir().mkpath(TAVRIN_SCREENSHOT_DIR));
    EXPECT_TRUE(form.grab().toImage().save(screenshotPath("main-window-entries.png")));
}

}  // namespace
