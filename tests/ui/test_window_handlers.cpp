// The window's handlers besides the IO buttons: the open/close button with
// the link's captions and failures, Save and Read with the preset selector.
// The port chooser's choice is in test_window_ports.

#include "link/serial_link.h"
#include "preset_test_support.h"
#include "presets/preset_store.h"
#include "window_test_support.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::testing_support {
namespace {

class WindowHandlers : public WindowTest {
protected:
    // The window as the user gets it: started, shown, no box yet.
    void startAndShow()
    {
        startWindow();
        m_form->show();
        m_notices.clear();
    }

    void click(const char* name) const { QTest::mouseClick(button(QString::fromLatin1(name)), Qt::LeftButton); }
};

TEST_F(WindowHandlers, OpenCloseButtonClosesAndOpensTheLinkWithItsCaptionAndLight)
{
    startAndShow();
    ASSERT_TRUE(m_form->serialLink().Connected());

    click("CVBbtn1");
    EXPECT_FALSE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), kOpenCaption);
    EXPECT_FALSE(lightLit());

    click("CVBbtn1");
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), kCloseCaption);
    EXPECT_TRUE(lightLit());
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(WindowHandlers, FailedOpenShowsTheLinksTextInTheErrorBoxAndChangesNothing)
{
    m_environment.environment().port = "/nonexistent/tavrin/ttyS0";
    startAndShow();

    click("CVBbtn1");
    ASSERT_EQ(m_notices, (std::vector<Notice>{{Notice::Error, "Unable to open com port (Error: 2)", true}}));
    EXPECT_EQ(withFullStop(m_notices[0].text), m_notices[0].text) << "a message ending in ')' gets no full stop";
    EXPECT_FALSE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), kOpenCaption);
    EXPECT_FALSE(lightLit());
}

TEST_F(WindowHandlers, PortHeldElsewhereFailsEachClickUntilItIsFreed)
{
    SerialLink holder(m_environment.environment().lockDirectory);
    holder.SetPort(m_pty.path);
    holder.SetConnected(true);
    startAndShow();

    const StandardErrorCapture standardError;
    click("CVBbtn1");
    EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Error, "Unable to open com port (Error: 16)", true}}));
    EXPECT_EQ(openCloseCaption(), kOpenCaption);
    // The holder is a link of this process, so its lock file names this PID.
    const std::string program = QCoreApplication::applicationName().toStdString();
    // Then where the port's name came from and the ports there instead.
    EXPECT_EQ(standardError.text().substr(0, standardError.text().find(program + ": the serial ports here:\n")),
              program + ": cannot open " + m_pty.path + ": Device or resource busy\n" + program +
                  ": the port is held by process " + std::to_string(::getpid()) + " (lock file " +
                  m_environment.environment().lockDirectory + "/" + lockFileName(m_pty.path) + ")\n" + program +
                  ": the port name " + m_pty.path + " was given with --port\n");
    // The same lines on the connection light, for a window with no terminal.
    EXPECT_EQ(child<ConnectionLight>(QStringLiteral("cmld1"))->toolTip().toStdString(),
              "cannot open " + m_pty.path + ": Device or resource busy\nthe port is held by process " +
                  std::to_string(::getpid()) + " (lock file " + m_environment.environment().lockDirectory + "/" +
                  lockFileName(m_pty.path) + ")");

    const std::string afterTheFailure = standardError.text();
    holder.SetConnected(false);
    click("CVBbtn1");
    EXPECT_EQ(standardError.text(), afterTheFailure) << "a successful open wrote to standard error";
    EXPECT_EQ(m_notices.size(), 1u) << "no new box";
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), kCloseCaption);
    EXPECT_TRUE(lightLit());
}

// One entry set that differs from the defaults in every kind of value.
struct RowValues {
    QString data1;
    bool include1;
    int baud1;
    QString data3;
    int baud16;
};

constexpr int kNoChoice = -1;

class PresetButtons : public WindowHandlers {
protected:
    void setRows(const RowValues& values) const
    {
        field(1)->setText(values.data1);
        includeBox(1)->setChecked(values.include1);
        baudList(1)->setCurrentIndex(values.baud1);
        field(3)->setText(values.data3);
        baudList(16)->setCurrentIndex(values.baud16);
    }

    void expectRows(const RowValues& values) const
    {
        EXPECT_EQ(field(1)->text(), values.data1);
        EXPECT_EQ(includeBox(1)->isChecked(), values.include1);
        EXPECT_EQ(baudList(1)->currentIndex(), values.baud1);
        EXPECT_EQ(field(3)->text(), values.data3);
        EXPECT_EQ(baudList(16)->currentIndex(), values.baud16);
    }

    void selectPreset(int index) const { child<QComboBox>(QStringLiteral("LEDIP17"))->setCurrentIndex(index); }
};

class SaveAndRead : public PresetButtons, public ::testing::WithParamInterface<int> {};

const RowValues kSaved{"11 22", true, 7, "", kNoChoice};
const RowValues kEditedAfter{"99", false, 2, "33", 5};

TEST_P(SaveAndRead, SaveWritesTheSelectedPresetsSectionAndReadBringsItBack)
{
    const int preset = GetParam();
    startAndShow();
    selectPreset(preset);
    ASSERT_EQ(presetIndex(), preset);
    setRows(kSaved);

    click("IO33");
    const PresetStore store(savePath());
    const std::string section = PresetStore::sectionName(preset);
    EXPECT_EQ(store.ReadText(section, "Data1", "?"), "11 22");
    EXPECT_EQ(store.ReadText(section, "DataCHK1", "?"), "1");
    EXPECT_EQ(store.ReadText(section, "DataCBX1", "?"), "7");
    EXPECT_EQ(store.ReadText(section, "Data3", "?"), "");
    EXPECT_EQ(store.ReadText(section, "DataCBX16", "?"), "-1");
    EXPECT_EQ(store.ReadText(section, "Data2", "?"), EntryTable::DefaultDataText(2)) << "every entry is saved";
    for (int other : {-1, 0, 5}) {
        if (other == preset) continue;
        EXPECT_EQ(store.ReadText(PresetStore::sectionName(other), "Data1", "?"), "?") << other;
    }

    setRows(kEditedAfter);
    click("IO34");
    expectRows(kSaved);
    EXPECT_EQ(field(1)->toolTip(), "02");
    EXPECT_EQ(field(3)->toolTip(), "00");
    EXPECT_TRUE(m_notices.empty()) << "neither button shows a message";
}

INSTANTIATE_TEST_SUITE_P(Presets, SaveAndRead, ::testing::Values(kNoChoice, 0, 5), [](const auto& instance) {
    return instance.param < 0 ? std::string("NothingSelected") : "Index" + std::to_string(instance.param);
});

TEST_F(PresetButtons, ReadOfAPresetNeverSavedGivesEveryDefault)
{
    startAndShow();
    setRows(kEditedAfter);
    selectPreset(7);
    click("IO34");
    for (int n : {1, 3, 16}) {
        EXPECT_EQ(field(n)->text().toStdString(), EntryTable::DefaultDataText(n)) << n;
        EXPECT_FALSE(includeBox(n)->isChecked()) << n;
        EXPECT_EQ(baudList(n)->currentIndex(), 4) << n;
    }
    EXPECT_EQ(field(16)->toolTip(), "0C");
    EXPECT_FALSE(std::filesystem::exists(savePath())) << "reading writes nothing";
}

TEST_F(PresetButtons, FailedSaveNamesTheFileAndLeavesItAndTheRowsAsTheyWere)
{
    constexpr char kOld[] = "[IO-1]\r\nData1=AB\r\nDataCHK1=1\r\n";
    putFile(savePath(), kOld);
    startAndShow();
    // In the way of every writer, root included.
    std::filesystem::create_directory(savePath() + ".lock");
    setRows(kSaved);

    click("IO33");
    const QString message = QString::fromStdString("Unable to write to " + savePath());
    EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Error, message, true}}));
    EXPECT_EQ(withFullStop(message), message + '.');
    EXPECT_EQ(fileBytes(savePath()), kOld);
    expectRows(kSaved);

    std::filesystem::remove(savePath() + ".lock");
    click("IO33");
    EXPECT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(PresetStore(savePath()).ReadText("IO-1", "Data1", "?"), "11 22") << "the next save goes through";
}

// Another process of the user's holds the writers' lock of Save.ini (a copy
// of the program saving, a backup). The Save waits for its turn, and the
// window goes on meanwhile: it paints, its timers run, and a stop is heard.
class SaveWaitingForItsTurn : public PresetButtons {
protected:
    void SetUp() override
    {
        putFile(savePath(), kOld);
        m_holder = ::open((savePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_holder, 0);
        ASSERT_EQ(::flock(m_holder, LOCK_EX), 0);
    }
    void TearDown() override { ::close(m_holder); }

    static constexpr char kOld[] = "[IO-1]\r\nData1=AB\r\nDataCHK1=1\r\n";
    int m_holder = -1;
};

TEST_F(SaveWaitingForItsTurn, TheWindowGoesOnWhileItWaitsAndTheSaveGoesThroughOnceTheTurnComes)
{
    startAndShow();
    setRows(kSaved);
    bool turnGiven = false;
    QTimer::singleShot(100, [&] {
        // Whatever reaches a handler while the Save waits does nothing.
        QTest::mouseClick(ioButton(1), Qt::LeftButton);
        button(QStringLiteral("IO33"))->click();
        turnGiven = ::flock(m_holder, LOCK_UN) == 0;
    });
    click("IO33");
    EXPECT_TRUE(turnGiven) << "the window stood still while the Save waited";
    EXPECT_TRUE(m_notices.empty());
    EXPECT_EQ(PresetStore(savePath()).ReadText("IO-1", "Data1", "?"), "11 22");
    EXPECT_TRUE(m_pty.readAll(100).empty()) << "an IO button worked during the Save";
}

TEST_F(SaveWaitingForItsTurn, AStopWhileItWaitsEndsTheWindowAtOnceAndTheFileStaysAsItWas)
{
    startAndShow();
    setRows(kSaved);
    QTimer::singleShot(100, [&] { m_form->endForSignal(); });
    const StandardErrorCapture standardError;
    const auto started = std::chrono::steady_clock::now();
    click("IO33");
    // Well below the ten seconds for which a Save waits on the user's own
    // writers; at once, on any machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(m_notices.empty()) << "an ending window shows no box";
    EXPECT_EQ(fileBytes(savePath()), kOld);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_form->isVisible());
}

TEST_F(PresetButtons, ValuesInALocalCodePageSurviveReadAndSaveByteForByte)
{
    // "AA 中" and "中文" as a Chinese Windows writes them: GBK, not UTF-8.
    const std::string gbkData = "AA \xD6\xD0";
    const std::string gbkOther = "\xD6\xD0\xCE\xC4";
    putFile(savePath(), "[IO-1]\r\nData1=" + gbkData + "\r\nData2=" + gbkOther + "\r\nData3=AA\r\n");
    startAndShow();
    field(3)->setText("BB");  // the user changes entry 3 only

    click("IO33");
    const PresetStore store(savePath());
    EXPECT_EQ(store.ReadText("IO-1", "Data1", "?"), gbkData);
    EXPECT_EQ(store.ReadText("IO-1", "Data2", "?"), gbkOther);
    EXPECT_EQ(store.ReadText("IO-1", "Data3", "?"), "BB");
    EXPECT_NE(fileBytes(savePath()).find("Data1=" + gbkData + "\r\n"), std::string::npos);
    EXPECT_TRUE(m_notices.empty());
}

// A per-user place (~/.config/tavrin/Save.ini) has no folder before the
// first Save; a failed Save names the file in that place.
TEST_F(PresetButtons, FirstSaveMakesTheMissingFoldersOfThePresetFile)
{
    const std::filesystem::path folder = std::filesystem::path(savePath()).parent_path();
    const std::string nested = (folder / "config/tavrin/Save.ini").string();
    m_environment.environment().presetPath = nested;
    startAndShow();
    EXPECT_FALSE(std::filesystem::exists(folder / "config")) << "start-up makes no folder";
    setRows(kSaved);

    click("IO33");
    EXPECT_TRUE(m_notices.empty());
    EXPECT_EQ(PresetStore(nested).ReadText("IO-1", "Data1", "?"), "11 22");

    // A file where a folder should be: the Save fails and names the file.
    const std::string blocked = (folder / "plain-file/tavrin/Save.ini").string();
    putFile((folder / "plain-file").string(), "");
    m_environment.environment().presetPath = blocked;
    m_form.reset();
    startAndShow();
    click("IO33");
    EXPECT_EQ(m_notices,
              (std::vector<Notice>{{Notice::Error, QString::fromStdString("Unable to write to " + blocked), true}}));
}

}  // namespace
}  // namespace tavrin::testing_support
