#include "form_test_environment.h"
#include "ui/main_window.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The window keeps one size: whatever size it is given from outside (a window
// manager that ignores the fixed-size hint, a drag, maximising), it returns to
// its own with its top-left corner where it was left.
TEST(WindowSize, ASizeForcedFromOutsideIsSetBack)
{
    FormTestEnvironment environment;
    TForm1 form(environment);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QSize fixed = form.size();
    ASSERT_EQ(fixed, QSize(822, 442));

    const QPoint corner(40, 30);
    const QSize forced[] = {{1000, 600}, {500, 300}, {822, 900}};
    for (const QSize& size : forced) {
        // Straight to the window, past the widget's own size limits.
        QWindow* window = form.windowHandle();
        window->setGeometry(QRect(corner, size));
        ASSERT_EQ(window->size(), size);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == fixed && form.size() == fixed; }, 2000))
            << size.width() << "x" << size.height() << " stayed " << window->width() << "x" << window->height();
        EXPECT_EQ(window->geometry().topLeft(), corner);
    }
}

TEST(WindowSize, MaximisingChangesNothing)
{
    FormTestEnvironment environment;
    TForm1 form(environment);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Every size the window system gives the window on its way.
    QWindow* window = form.windowHandle();
    std::vector<QSize> sizes;
    const auto note = [&] { sizes.push_back(window->size()); };
    QObject::connect(window, &QWindow::widthChanged, note);
    QObject::connect(window, &QWindow::heightChanged, note);

    form.showMaximized();
    // The window system gives the window the screen first; then it is set back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sizes.empty(); }));
    const QSize fixed(822, 442);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == fixed && sizes.back() == fixed; }))
        << "window " << window->width() << "x" << window->height();
    EXPECT_EQ(form.size(), fixed);
    EXPECT_FALSE(form.isMaximized());
}

}  // namespace
