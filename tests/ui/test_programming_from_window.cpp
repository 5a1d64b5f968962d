// Programming runs started from the window's IO buttons: the frames on the
// line, the refusal and the write failure that end a run, the wait cursor, and
// what the window does with a close or a click that comes while a run holds it.
// Every run pauses for real, 600 ms a frame, so each test includes few entries.

#include "record/run_record.h"
#include "record_lines.h"
#include "window_test_support.h"

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

namespace tavrin::testing_support {
namespace {

class ProgrammingFromWindow : public WindowTest {
protected:
    void SetUp() override
    {
        startWindow();
        m_form->show();
        ASSERT_TRUE(m_form->serialLink().Connected());
    }

    // The IO button that reads caption, found by what the user sees.
    StyledButton* ioButtonCaptioned(const QString& caption) const
    {
        for (StyledButton* io : m_form->findChildren<StyledButton*>())
            if (io->text() == caption && io->objectName() == "IO" + caption) return io;
        ADD_FAILURE() << "no IO button " << caption.toStdString();
        return nullptr;
    }

    void clickIo(const QString& caption) const { QTest::mouseClick(ioButtonCaptioned(caption), Qt::LeftButton); }
};

TEST_F(ProgrammingFromWindow, ButtonCaptioned20SendsTheIncludedEntriesForIo14)
{
    readyEntry(1, "AA BB");
    readyEntry(2, "CC");
    clickIo("20");
    const Bytes expected{0x3B, 0x00, 0x07, 0x01, 0x14, 0x01, 0x03, 0x02, 0x0D, 0xAA, 0xBB,
                         0x3B, 0x00, 0x07, 0x00, 0x14, 0x02, 0x03, 0x01, 0x0D, 0xCC};
    EXPECT_EQ(m_pty.readAll(), expected);
    EXPECT_TRUE(m_notices.empty()) << "a run ends without a message";
    EXPECT_FALSE(m_form->runInProgress());
}

TEST_F(ProgrammingFromWindow, EachRunIsRecordedWithItsPresetSectionAndEveryFrame)
{
    // The test binary's main points the state home at a folder of its own.
    const std::filesystem::path record = tavrin::runRecordPath();
    ASSERT_NE(record.string().find("tavrin-test-"), std::string::npos) << record;
    std::filesystem::remove(record);
    readyEntry(1, "AA");
    readyEntry(2, "BB");
    clickIo("20");
    clickIo("1");

    std::ifstream in(record);
    std::vector<std::string> lines;
    std::vector<std::string> runIds;
    std::vector<std::string> units;
    for (std::string line; std::getline(in, line);) {
        // The fields between the time and the run id.
        const std::size_t idTab = line.rfind('\t', line.rfind('\t') - 1);
        lines.push_back(line.substr(line.find('\t') + 1, idTab - line.find('\t') - 1));
        runIds.push_back(recordField(line, kRunId));
        units.push_back(recordField(line, kUnit));
    }
    // Each click is a run of its own, with one id on all its lines.
    ASSERT_EQ(runIds.size(), 6u);
    EXPECT_EQ(std::set<std::string>(runIds.begin(), runIds.begin() + 3).size(), 1u);
    EXPECT_EQ(std::set<std::string>(runIds.begin() + 3, runIds.end()).size(), 1u);
    EXPECT_NE(runIds[0], runIds[3]);
    EXPECT_FALSE(runIds[0].empty());
    EXPECT_EQ(units, std::vector<std::string>(6, "-"));
    const std::string head = "window\t" + m_pty.path + "\t";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         head + "14\t-\t-\tstart IO-1 " + savePath(),
                         head + "14\t1\t3B 00 07 01 14 01 03 01 0D AA\tsent",
                         head + "14\t2\t3B 00 07 00 14 02 03 01 0D BB\tsent",
                         head + "01\t-\t-\tstart IO-1 " + savePath(),
                         head + "01\t1\t3B 00 07 01 01 01 03 01 0D AA\tsent",
                         head + "01\t2\t3B 00 07 00 01 02 03 01 0D BB\tsent",
                     }));
}

TEST_F(ProgrammingFromWindow, RefusedEntryShowsItsBoxWithTheOrdinaryPointerAndEndsTheRun)
{
    readyEntry(1, "AA");
    readyEntry(2, "  ");  // spaces only: no data
    readyEntry(3, "CC");
    std::optional<bool> waitCursorUnderTheBox;
    m_whileBoxShown = [&](const Notice&) { waitCursorUnderTheBox = QApplication::overrideCursor() != nullptr; };

    clickIo("3");
    EXPECT_EQ(frameList(m_pty.readAll()), (std::vector<std::string>{"03:01"})) << "frames before stay sent";
    EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Message, kEmptyEntry, true}}));
    EXPECT_EQ(waitCursorUnderTheBox, false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ProgrammingFromWindow, EntryTooLongForItsLengthByteIsRefusedAsTooLong)
{
    QString tooLong = QStringLiteral("AB");
    for (int i = 1; i < 256; ++i) tooLong += QStringLiteral(" AB");
    readyEntry(3, tooLong);
    clickIo("1");
    EXPECT_TRUE(m_pty.readAll(0).empty());
    EXPECT_EQ(m_notices,
              (std::vector<Notice>{{Notice::Message, u8("数据3过长，超过255字节，请检查后再设置！"), true}}));
}

// The device is gone (a USB adapter pulled out): the run ends in the write's
// failure, and only then does the link close, as for any device that goes.
// A write that fails on a device still there leaves the link open (the
// held-back line below).
TEST_F(ProgrammingFromWindow, WriteFailureEndsTheRunInTheErrorBoxAndAGoneDeviceThenClosesTheLink)
{
    readyEntry(1, "AA");
    readyEntry(2, "BB");
    bool openWhileTheBoxWasUp = false;
    m_whileBoxShown = [&](const Notice&) { openWhileTheBoxWasUp = m_form->serialLink().Connected(); };
    m_pty.closeMaster();
    clickIo("1");
    // One failure: the run ended at the first entry instead of trying the second.
    EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Error, "WriteFile function failed (Error: 5)", true}}));
    EXPECT_TRUE(openWhileTheBoxWasUp);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_form->serialLink().Connected(); }, 5000));
    EXPECT_EQ(openCloseCaption(), u8("打开串口"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ProgrammingFromWindow, HeldBackLineEndsTheRunInTheErrorBoxAndTheWindowLivesMeanwhile)
{
    readyEntry(1, "AA");
    readyEntry(2, "BB");
    ASSERT_EQ(::tcflow(m_pty.slave, TCOOFF), 0);  // the port's output suspended: nothing leaves it
    // The first frame's write waits out its deadline before any pause of the
    // run: a timer due at once fires within that wait only if the window is
    // let run.
    bool servedDuringTheWrite = false;
    QTimer::singleShot(0, m_form.get(), [&] { servedDuringTheWrite = m_form->runInProgress() && m_notices.empty(); });
    clickIo("1");
    EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Error, "WriteFile function failed (Error: 110)", true}}));
    EXPECT_TRUE(servedDuringTheWrite) << "the window stood still while the write waited";
    EXPECT_TRUE(m_form->serialLink().Connected());
    ASSERT_EQ(::tcflow(m_pty.slave, TCOON), 0);
    EXPECT_TRUE(m_pty.readAll().empty()) << "the failed frame reached the line later";
}

TEST_F(ProgrammingFromWindow, WithTheLinkClosedARunWritesNothingButStillPauses)
{
    QTest::mouseClick(button("CVBbtn1"), Qt::LeftButton);
    ASSERT_FALSE(m_form->serialLink().Connected());
    readyEntry(1, "AA");
    readyEntry(2, "BB");
    const auto start = std::chrono::steady_clock::now();
    clickIo("1");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * 600));
    EXPECT_TRUE(m_pty.readAll(50).empty());
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(ProgrammingFromWindow, PointerIsTheWaitCursorWhileTheRunLastsAndOrdinaryAfter)
{
    readyEntry(1, "AA");
    std::optional<Qt::CursorShape> shapeDuring;
    bool runningThen = false;
    m_run.afterFrame(1, [&] {
        runningThen = m_form->runInProgress();
        if (const QCursor* cursor = QApplication::overrideCursor()) shapeDuring = cursor->shape();
    });
    clickIo("1");
    EXPECT_TRUE(runningThen);
    EXPECT_EQ(shapeDuring, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ProgrammingFromWindow, CloseDuringARunWaitsForItsEnd)
{
    readyEntry(1, "AA");
    readyEntry(2, "BB");
    std::optional<bool> closedAtOnce;
    bool visibleLater = false;
    m_run.afterFrame(1, [&] { closedAtOnce = m_form->close(); });
    m_run.afterFrame(2, [&] { visibleLater = m_form->isVisible() && m_form->runInProgress(); });

    clickIo("1");
    EXPECT_EQ(closedAtOnce, false);
    EXPECT_TRUE(visibleLater);
    EXPECT_FALSE(m_form->isVisible()) << "closed once the run ended";
    EXPECT_EQ(frameList(m_pty.readAll()), (std::vector<std::string>{"01:01", "01:02"}));
}

// What a stop signal does to a run (the program calls endForSignal for it):
// the frame on the line is finished, the pause after it cut short, no
// further frame sent, and the window closes; the record tells of the stop
// only where a frame was left unsent.
TEST_F(ProgrammingFromWindow, EndForSignalStopsTheRunAfterTheFrameOnTheLineAndCloses)
{
    const struct {
        const char* when;
        int afterFrame;        // the stop comes after this frame, in its pause ...
        bool duringNextWrite;  // ... or during the next frame's held-back write
        std::vector<std::string> frames;
        std::vector<std::string> recorded;
    } cases[] = {
        {"in a pause", 1, false, {"01:01"}, {"sent", "interrupted"}},
        {"during a held write", 1, true, {"01:01", "01:02"}, {"sent", "sent", "interrupted"}},
        {"in the pause after the last frame", 3, false, {"01:01", "01:02", "01:03"}, {"sent", "sent", "sent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        m_form.reset();
        startWindow();
        m_form->show();
        readyEntry(1, "AA");
        readyEntry(2, "BB");
        readyEntry(3, "CC");
        const std::filesystem::path record = tavrin::runRecordPath();
        std::filesystem::remove(record);
        bool holding = false;
        SerialLink& link = m_form->serialLink();
        link.whileWaiting = [&, inner = link.whileWaiting] {
            if (holding) {
                holding = false;
                m_form->endForSignal();
                ASSERT_EQ(::tcflow(m_pty.slave, TCOON), 0);
            }
            if (inner) inner();
        };
        m_run.afterFrame(c.afterFrame, [&] {
            if (c.duringNextWrite) {
                ASSERT_EQ(::tcflow(m_pty.slave, TCOOFF), 0);
                holding = true;
            } else {
                QTimer::singleShot(0, m_form.get(), [&] { m_form->endForSignal(); });
            }
        });

        clickIo("1");
        EXPECT_FALSE(m_form->runInProgress());
        EXPECT_FALSE(m_form->isVisible()) << "closed once the run stopped";
        EXPECT_EQ(frameList(m_pty.readAll()), c.frames);
        EXPECT_TRUE(m_notices.empty());
        std::ifstream in(record);
        std::vector<std::string> outcomes;
        for (std::string line; std::getline(in, line);)
            outcomes.push_back(testing_support::recordField(line, testing_support::kOutcome));
        ASSERT_FALSE(outcomes.empty());
        EXPECT_EQ(std::vector<std::string>(outcomes.begin() + 1, outcomes.end()), c.recorded);

        // Nothing acts any more, not even a press that was on its way.
        ioButton(2)->click();
        QTest::mouseClick(button("CVBbtn1"), Qt::LeftButton);
        EXPECT_TRUE(m_pty.readAll(0).empty());
        EXPECT_TRUE(link.Connected()) << "the link closes with the window, not before";
    }
}

TEST_F(ProgrammingFromWindow, EndForSignalWhileIdleClosesAnOpenListAndTheWindow)
{
    auto* chooser = child<QComboBox>(QStringLiteral("cbb1"));
    chooser->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    m_form->endForSignal();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(m_form->isVisible());
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(ProgrammingFromWindow, ClickThatComesFromInsideARunStartsNoOverlappingRun)
{
    readyEntry(1, "AA");
    readyEntry(2, "BB");
    m_run.afterFrame(1, [&] { ioButtonCaptioned("2")->click(); });
    clickIo("1");
    EXPECT_EQ(frameList(m_pty.readAll()), (std::vector<std::string>{"01:01", "01:02"}));
}

}  // namespace
}  // namespace tavrin::testing_support
