// What reaches the window while a programming run waits, besides the user's
// mouse and keys (which the run holds back): a screen reader's or automation
// tool's "press", toggle, set-value and text edits, which come as queued calls
// and clicks from timers, a choice in the port chooser, and text dropped onto
// a data field. None of them may change the link, the rows or the presets
// under the run, whether it waits on a held-back write or in a pause: the run
// sends what was there at its click, to the port it started on, and the
// window is as it was once the run is over.

#include "window_test_support.h"

#include "widgets/port_chooser.h"

#include <QAccessible>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <termios.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;

// When the action reaches the window: while frame 2's write waits on a line
// whose output is suspended, or in the pause after frame 1.
enum class Moment { HeldWrite, Pause };

void PrintTo(Moment moment, std::ostream* os) { *os << (moment == Moment::HeldWrite ? "held write" : "pause"); }

class ActionsDuringRun;

struct Row {
    std::string data;
    std::string length;
    int baud;
    bool included;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << '"' << row.data << "\" (" << row.length << ") baud " << row.baud << (row.included ? " included" : "");
}

struct Action {
    const char* name;
    // Does the action; calls landed() once it has reached the window.
    std::function<void(ActionsDuringRun&)> act;
};

void PrintTo(const Action& action, std::ostream* os) { *os << action.name; }

// Save.ini's start-up section, different from what the test then types, so
// that a Read under the run would show, and a Save change the file.
constexpr char kSavedRows[] = "[IO-1]\r\nData1=D1\r\nDataCHK1=1\r\nData2=D2\r\nDataCHK2=1\r\nData3=D3\r\n";

class ActionsDuringRun : public WindowTest, public ::testing::WithParamInterface<std::tuple<Moment, Action>> {
public:
    // A screen reader's action on widget, as it arrives: a queued call.
    void accessibleAction(QWidget* widget, const QString& action)
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action)) << action.toStdString();
        accessible->actionInterface()->doAction(action);
    }

    // "Press" on a button: the click follows from a timer.
    void press(QAbstractButton* button)
    {
        QObject::connect(
            button, &QAbstractButton::clicked, m_form.get(), [this] { landed(); }, Qt::SingleShotConnection);
        accessibleAction(button, QAccessibleActionInterface::pressAction());
    }

    void setFieldValue(int n, const QString& text)
    {
        QAccessible::queryAccessibleInterface(field(n))->setText(QAccessible::Value, text);
        landed();
    }

    void insertIntoField(int n, const QString& text)
    {
        QAccessibleEditableTextInterface* editable =
            QAccessible::queryAccessibleInterface(field(n))->editableTextInterface();
        ASSERT_NE(editable, nullptr);
        editable->insertText(0, text);
        landed();
    }

    // Text dragged from another program and dropped on data field n.
    void dropOnField(int n, const QString& text)
    {
        QMimeData mime;
        mime.setText(text);
        const QPointF inside(5, 5);
        QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(field(n), &enter);
        QDragMoveEvent move(inside.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(field(n), &move);
        QDropEvent drop(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(field(n), &drop);
        landed();
    }

    // The chooser's popup opened by "press", then an entry chosen in it.
    void chooseInChooser(const QString& name)
    {
        PortChooser* chooser = child<PortChooser>(QStringLiteral("cbb1"));
        accessibleAction(chooser, QAccessibleActionInterface::pressAction());
        const int index = chooser->findText(name);
        ASSERT_GE(index, 0);
        chooser->setCurrentIndex(index);
        emit chooser->activated(index);
        chooser->hidePopup();
        landed();
    }

    void landed()
    {
        if (!m_landed) m_landedDuringRun = m_form->runInProgress();
        m_landed = true;
    }

    using WindowTest::baudList;
    using WindowTest::button;
    using WindowTest::includeBox;
    using WindowTest::ioButton;

protected:
    ActionsDuringRun()
    {
        fs::create_directories(m_devices);
        m_environment.environment().deviceFolder = m_devices.string();
        fs::create_symlink(m_pty.path, m_devices / "ttyS0");
        fs::create_symlink(m_second.path, m_devices / "ttyS1");
        m_environment.environment().port = (m_devices / "ttyS0").string();
    }

    void SetUp() override
    {
        std::ofstream(savePath(), std::ios::binary) << kSavedRows;
        startWindow();
        m_form->show();
        ASSERT_TRUE(m_form->serialLink().Connected());
        readyEntry(1, "AA");
        readyEntry(2, "BB");
        readyEntry(3, "CC");
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) m_rowsAtClick[n - 1] = rowOf(n);
        m_saved = readFile(savePath());

        // Frame 2's write is held until the action has landed.
        SerialLink& link = m_form->serialLink();
        link.whileWaiting = [this, inner = link.whileWaiting] {
            if (m_holding) whileHeld();
            if (inner) inner();
        };
    }

    // What row n shows: its data text, the tooltip with its length, its baud
    // choice and its include mark.
    Row rowOf(int n) const
    {
        return {field(n)->text().toStdString(), field(n)->toolTip().toStdString(), baudList(n)->currentIndex(),
                includeBox(n)->isChecked()};
    }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void whileHeld()
    {
        if (!m_posted) {
            m_posted = true;
            QTimer::singleShot(0, m_form.get(), [this] { std::get<1>(GetParam()).act(*this); });
        } else if (m_landed) {
            m_holding = false;
            ASSERT_EQ(::tcflow(m_pty.slave, TCOON), 0);
        }
    }

    // Runs IO 1 with the action at the moment, and returns once the run is over.
    void runWithTheAction()
    {
        const auto& [moment, action] = GetParam();
        m_run.afterFrame(1, [this, moment = moment, act = action.act] {
            if (moment == Moment::HeldWrite) {
                ASSERT_EQ(::tcflow(m_pty.slave, TCOOFF), 0);
                m_holding = true;
            } else {
                QTimer::singleShot(0, m_form.get(), [this, act] { act(*this); });
            }
        });
        ioButton(1)->click();
        ASSERT_FALSE(m_form->runInProgress());
        // A click from a timer that the run's end left pending lands now.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_landed; }, 2000)) << "the action never reached the window";
        QTest::qWait(150);
    }

    const fs::path m_devices = m_environment.folder() / "dev";
    Pty m_second;
    std::array<Row, EntryTable::kEntryCount> m_rowsAtClick;
    std::string m_saved;
    bool m_holding = false;
    bool m_posted = false;
    bool m_landed = false;
    bool m_landedDuringRun = false;
};

TEST_P(ActionsDuringRun, LeavesTheRunsFramesTheLinkTheRowsAndThePresetsAsTheyWere)
{
    runWithTheAction();
    EXPECT_TRUE(m_landedDuringRun) << "the action came after the run";

    const Bytes expected{0x3B, 0x00, 0x07, 0x01, 0x01, 0x01, 0x03, 0x01, 0x0D, 0xAA, 0x3B, 0x00, 0x07, 0x01, 0x01,
                         0x02, 0x03, 0x01, 0x0D, 0xBB, 0x3B, 0x00, 0x07, 0x00, 0x01, 0x03, 0x03, 0x01, 0x0D, 0xCC};
    EXPECT_EQ(m_pty.readAll(), expected);
    EXPECT_TRUE(m_second.readAll(0).empty());
    EXPECT_TRUE(m_notices.empty()) << m_notices.front().text.toStdString();
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(m_form->serialLink().Port(), (m_devices / "ttyS0").string());
    EXPECT_EQ(child<PortChooser>(QStringLiteral("cbb1"))->currentText(), "ttyS0");
    EXPECT_EQ(openCloseCaption(), kCloseCaption);
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) EXPECT_EQ(rowOf(n), m_rowsAtClick[n - 1]) << "row " << n;
    EXPECT_EQ(readFile(savePath()), m_saved);
}

// Held back only while the run lasts: once it is over, the same actions
// act as ever.
class ActionsAfterARun : public ActionsDuringRun {};

TEST_F(ActionsAfterARun, TakeEffectAsEver)
{
    ioButton(1)->click();
    ASSERT_EQ(frameList(m_pty.readAll()), (std::vector<std::string>{"01:01", "01:02", "01:03"}));

    setFieldValue(2, QStringLiteral("EE"));
    EXPECT_EQ(field(2)->text(), "EE");
    dropOnField(3, QStringLiteral("FF"));
    EXPECT_NE(field(3)->text().indexOf(QStringLiteral("FF")), -1) << field(3)->text().toStdString();
    accessibleAction(includeBox(3), QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(includeBox(3)->isChecked());

    m_landed = false;
    press(button(QStringLiteral("CVBbtn1")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_landed; }, 2000));
    EXPECT_FALSE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), kOpenCaption);
    EXPECT_TRUE(m_notices.empty());
}

const Action kActions[] = {
    {"press on the open/close button", [](ActionsDuringRun& t) { t.press(t.button(QStringLiteral("CVBbtn1"))); }},
    {"press on Save", [](ActionsDuringRun& t) { t.press(t.button(QStringLiteral("IO33"))); }},
    {"press on Read", [](ActionsDuringRun& t) { t.press(t.button(QStringLiteral("IO34"))); }},
    {"press on IO button 2", [](ActionsDuringRun& t) { t.press(t.ioButton(2)); }},
    {"choice of another port", [](ActionsDuringRun& t) { t.chooseInChooser(QStringLiteral("ttyS1")); }},
    {"toggle of include box 3",
     [](ActionsDuringRun& t) {
         t.accessibleAction(t.includeBox(3), QAccessibleActionInterface::toggleAction());
         t.landed();
     }},
    {"toggle of include box 4",
     [](ActionsDuringRun& t) {
         t.accessibleAction(t.includeBox(4), QAccessibleActionInterface::toggleAction());
         t.landed();
     }},
    {"new value of data field 3", [](ActionsDuringRun& t) { t.setFieldValue(3, QStringLiteral("EE")); }},
    {"text inserted into data field 3", [](ActionsDuringRun& t) { t.insertIntoField(3, QStringLiteral("11 ")); }},
    // Qt 6.4 offers no accessible way to choose in a list; newer ones do,
    // and a program's choice is the same change.
    {"choice in baud list 3",
     [](ActionsDuringRun& t) {
         t.baudList(3)->setCurrentIndex(1);
         t.landed();
     }},
    {"text dropped onto data field 3", [](ActionsDuringRun& t) { t.dropOnField(3, QStringLiteral("FF")); }},
};

INSTANTIATE_TEST_SUITE_P(Actions, ActionsDuringRun,
                         ::testing::Combine(::testing::Values(Moment::HeldWrite, Moment::Pause),
                                            ::testing::ValuesIn(kActions)),
                         [](const auto& param) {
                             std::string name = std::get<0>(param.param) == Moment::HeldWrite ? "HeldWrite_" : "Pause_";
                             for (const char* c = std::get<1>(param.param).name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
}  // namespace tavrin::testing_support
