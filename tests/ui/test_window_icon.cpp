// The window icon comes only once the first window is on the screen: nothing
// of it is made before that window's first paint, it is made once, and every
// window, the first and later ones, then carries it.

#include "ui/window_icon.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QIcon blueIcon()
{
    QPixmap picture(48, 48);
    picture.fill(Qt::blue);
    return QIcon(picture);
}

// Notes, at each paint of its window, whether the application had an icon
// by then.
class PaintWitness final : public QObject {
public:
    explicit PaintWitness(QWidget& window) { window.installEventFilter(this); }
    std::vector<bool> iconAtPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) iconAtPaint.push_back(!QApplication::windowIcon().isNull());
        return false;
    }
};

class WindowIcon : public ::testing::Test {
protected:
    WindowIcon() { QApplication::setWindowIcon(QIcon()); }
    ~WindowIcon() override { QApplication::setWindowIcon(QIcon()); }

    void install()
    {
        setWindowIconOnceShown([this] {
            ++m_made;
            return blueIcon();
        });
    }

    // Shows window and waits for its first paint and what the loop does next.
    static void showAndSettle(QWidget& window, PaintWitness& witness)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !witness.iconAtPaint.empty(); }));
        QTest::qWait(20);
    }

    int m_made = 0;
};

TEST_F(WindowIcon, IsMadeAfterTheFirstPaintOfTheFirstWindowAndOnlyOnce)
{
    install();
    QWidget window;
    window.resize(200, 100);
    PaintWitness witness(window);
    QApplication::processEvents();
    EXPECT_EQ(m_made, 0) << "nothing before a window shows";

    showAndSettle(window, witness);
    EXPECT_FALSE(witness.iconAtPaint.front()) << "the first paint does not wait for the icon";
    EXPECT_EQ(m_made, 1);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(window.windowIcon().pixmap(48).toImage().pixelColor(10, 10), QColor(Qt::blue));

    window.update();
    window.hide();
    window.show();
    QTest::qWait(50);
    EXPECT_EQ(m_made, 1) << "made once, however often windows paint";
}

// The start-up box comes before the main window: its paint is the first, and
// the main window made after it has the icon from the start.
TEST_F(WindowIcon, AWindowShownFirstBringsItForTheWindowsAfterIt)
{
    install();
    auto box = std::make_unique<QWidget>();
    box->resize(120, 60);
    PaintWitness boxWitness(*box);
    showAndSettle(*box, boxWitness);
    box.reset();
    ASSERT_EQ(m_made, 1);

    QWidget mainWindow;
    mainWindow.resize(200, 100);
    PaintWitness witness(mainWindow);
    showAndSettle(mainWindow, witness);
    EXPECT_TRUE(witness.iconAtPaint.front());
    EXPECT_EQ(mainWindow.windowIcon().pixmap(48).toImage().pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_EQ(m_made, 1);
}

// A child's paint is not a window on the screen; its window's is.
TEST_F(WindowIcon, WaitsForATopLevelWindowNotAChildPaintedOffTheScreen)
{
    install();
    QWidget parent;
    auto* child = new QWidget(&parent);
    child->resize(50, 50);
    (void)child->grab();  // paints the child without showing anything
    QApplication::processEvents();
    EXPECT_EQ(m_made, 0);

    PaintWitness witness(parent);
    showAndSettle(parent, witness);
    EXPECT_EQ(m_made, 1);
}

}  // namespace
