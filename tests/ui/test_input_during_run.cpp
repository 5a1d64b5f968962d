// Input that the user gives while a programming run holds the window waits
// until the run has ended: keys, clicks on another IO button and on the
// open/close button all take effect after the run's last frame, and a second
// run never overlaps the first. The input comes through the window system's
// queue, as a real keyboard's and mouse's does (window_system_input.h).

#include "window_system_input.h"
#include "window_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <functional>
#include <optional>

namespace tavrin::testing_support {
namespace {

class InputDuringRun : public WindowTest {
protected:
    void SetUp() override
    {
        if (!m_input.reachesTheApplication())
            GTEST_SKIP() << "Qt's evdev input plugins cannot read the test's pipes here";
        startWindow();
        m_form->move(0, 0);  // the whole IO column on the 800-pixel-wide screen
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        ASSERT_TRUE(m_form->serialLink().Connected());
        readyEntry(1, "AA");
        readyEntry(2, "BB");
    }

    // Where the user clicks on a control: its middle, on the screen.
    QPoint middleOf(const QWidget* widget) const
    {
        const QPoint point = widget->mapToGlobal(widget->rect().center());
        EXPECT_TRUE(m_form->screen()->geometry().contains(point)) << widget->objectName().toStdString();
        return point;
    }

    // Starts a run on IO 1 as a program would, without moving the focus, and
    // returns when it has ended; once the first frame is out, in the pause
    // after it, the user does what.
    void runWhile(std::function<void()> what)
    {
        m_run.afterFrame(1, std::move(what));
        ioButton(1)->click();
    }

    // The frames that have reached the other side of the line so far.
    std::vector<std::string> framesSoFar()
    {
        const Bytes more = m_pty.readAll(0);
        m_received.insert(m_received.end(), more.begin(), more.end());
        return frameList(m_received);
    }

    WindowSystemInput& m_input = WindowSystemInput::instance();
    Bytes m_received;
};

// What the window was doing when the user's input took effect.
struct Moment {
    bool running;
    std::vector<std::string> frames;
};

TEST_F(InputDuringRun, KeyTypedDuringARunReachesTheFieldAfterTheLastFrame)
{
    DataField* typedInto = field(5);
    typedInto->setFocus();
    const QString before = typedInto->text();
    std::optional<Moment> changed;
    QObject::connect(typedInto, &QLineEdit::textChanged, [&] {
        if (!changed) changed = Moment{m_form->runInProgress(), framesSoFar()};
    });
    std::optional<QString> textLateInTheRun;
    m_run.afterFrame(2, [&] { textLateInTheRun = typedInto->text(); });

    runWhile([&] { m_input.typeKey(KEY_A); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.has_value(); }));
    EXPECT_EQ(textLateInTheRun, before);
    EXPECT_FALSE(changed->running);
    EXPECT_EQ(changed->frames, (std::vector<std::string>{"01:01", "01:02"}));
    EXPECT_EQ(typedInto->text(), before + 'A');
}

TEST_F(InputDuringRun, ClickOnAnotherIoButtonStartsItsRunOnlyAfterTheFirstHasEnded)
{
    StyledButton* second = ioButton(2);
    ASSERT_EQ(second->hint(), "02");
    // The press comes before the click, whose handler runs the whole second run.
    std::optional<Moment> clicked;
    QObject::connect(second, &StyledButton::pressed, [&] {
        if (!clicked) clicked = Moment{m_form->runInProgress(), framesSoFar()};
    });

    runWhile([&] { m_input.click(middleOf(second)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicked.has_value() && !m_form->runInProgress(); }));
    EXPECT_FALSE(clicked->running);
    EXPECT_EQ(clicked->frames, (std::vector<std::string>{"01:01", "01:02"}));
    EXPECT_EQ(framesSoFar(), (std::vector<std::string>{"01:01", "01:02", "02:01", "02:02"}))
        << "the second run follows the first whole, its frames never between the first's";
}

TEST_F(InputDuringRun, ClickOnTheOpenCloseButtonClosesTheLinkOnlyAfterTheRun)
{
    std::optional<bool> connectedLateInTheRun;
    m_run.afterFrame(2, [&] { connectedLateInTheRun = m_form->serialLink().Connected(); });

    runWhile([&] { m_input.click(middleOf(button(QStringLiteral("CVBbtn1")))); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_form->serialLink().Connected(); }));
    EXPECT_EQ(connectedLateInTheRun, true);
    EXPECT_EQ(framesSoFar(), (std::vector<std::string>{"01:01", "01:02"}));
    EXPECT_EQ(openCloseCaption(), kOpenCaption);
}

}  // namespace
}  // namespace tavrin::testing_support
