// Start-up and end of the program: the entries from Save.ini, the one attempt
// to open the port and its box before the window, and the orderly end that
// releases the port and leaves Save.ini alone.

#include "box_closer.h"
#include "core/entry_table.h"
#include "link/serial_link.h"
#include "preset_test_support.h"
#include "ui/application.h"
#include "window_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace tavrin::testing_support {
namespace {

// Entries 1 and 3 of the start-up section differ from the defaults; the
// sections of the prompt entry and of IO 5 must not be read at start.
constexpr char kSaveIni[] =
    "[IO0]\r\nData2=AA\r\nDataCHK2=1\r\n"
    "[IO-1]\r\nData1=01 02 03\r\nDataCHK1=1\r\nDataCBX1=7\r\nData3=\r\nDataCHK3=1\r\nDataCBX3=-1\r\n"
    "[IO5]\r\nData4=BB\r\nDataCBX4=1\r\n";

class StartUp : public WindowTest {
protected:
    // Rows 1 and 3 as the start-up section gives them, every other row at its default.
    void expectStartSectionInTheRows() const
    {
        EXPECT_EQ(field(1)->text(), "01 02 03");
        EXPECT_EQ(field(1)->toolTip(), "03");
        EXPECT_TRUE(includeBox(1)->isChecked());
        EXPECT_EQ(baudList(1)->currentIndex(), 7);
        EXPECT_EQ(field(3)->text(), "");
        EXPECT_EQ(field(3)->toolTip(), "00");
        EXPECT_TRUE(includeBox(3)->isChecked());
        EXPECT_EQ(baudList(3)->currentIndex(), -1);
        for (int n : {2, 4, 5, 9, 10, 16}) expectDefaultRow(n);
    }

    std::string lightTip() const { return child<ConnectionLight>(QStringLiteral("cmld1"))->toolTip().toStdString(); }

    void expectDefaultRow(int n) const
    {
        EXPECT_EQ(field(n)->text().toStdString(), EntryTable::DefaultDataText(n)) << n;
        EXPECT_EQ(field(n)->toolTip(), n <= 9 ? "0B" : "0C") << n;
        EXPECT_FALSE(includeBox(n)->isChecked()) << n;
        EXPECT_EQ(baudList(n)->currentIndex(), 4) << n;
    }
};

TEST_F(StartUp, WithThePortFreeOpensTheLinkWithoutABox)
{
    startWindow();
    EXPECT_TRUE(m_notices.empty());
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), kCloseCaption);
    EXPECT_TRUE(lightLit());
    EXPECT_TRUE(m_pty.readAll(50).empty()) << "opening sends nothing";
}

TEST_F(StartUp, LoadsTheSectionOfNoSelectionIntoTheRows)
{
    putFile(savePath(), kSaveIni);
    startWindow();
    EXPECT_EQ(presetIndex(), -1);
    expectStartSectionInTheRows();
    EXPECT_EQ(fileBytes(savePath()), kSaveIni) << "start-up writes nothing";
}

TEST_F(StartUp, WithoutSaveIniEveryRowTakesItsDefaultAndNoFileIsMade)
{
    startWindow();
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) expectDefaultRow(n);
    EXPECT_FALSE(std::filesystem::exists(savePath()));
}

// Whatever another user has put at the port's lock file's name, the window
// comes up at once with the usual box; standard error and the connection
// light's tooltip name the file and what it is, and the file stays.
TEST_F(StartUp, AnythingAtTheLockFilesNameGivesTheBoxAndNamesTheFile)
{
    const std::string lockFile = m_environment.environment().lockDirectory + "/" + lockFileName(m_pty.path);
    const struct {
        const char* thing;
        std::function<bool()> place;
        const char* what;
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(lockFile.c_str(), 0644) == 0; }, "a FIFO, not a lock file"},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", lockFile.c_str()) == 0; },
         "a symbolic link to /dev/zero, not a lock file"},
        {"a directory", [&] { return ::mkdir(lockFile.c_str(), 0755) == 0; }, "a directory, not a lock file"},
        {"garbage text", [&] { return static_cast<bool>(std::ofstream(lockFile) << "garbage\n"); },
         "a file that holds no process number"},
    };
    const std::string program = QCoreApplication::applicationName().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thing);
        std::filesystem::remove_all(lockFile);
        ASSERT_TRUE(c.place());
        struct stat before {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &before), 0);
        m_notices.clear();
        const StandardErrorCapture standardError;
        startWindow();
        EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Message, kPortUnavailable, false}}));
        const std::string line = lockFile + " is in the way of the port's lock: " + c.what + "\n";
        EXPECT_NE(standardError.text().find(program + ": " + line), std::string::npos) << standardError.text();
        EXPECT_NE((lightTip() + "\n").find(line), std::string::npos) << lightTip();
        EXPECT_FALSE(m_form->serialLink().Connected());
        struct stat after {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &after), 0) << "the file was removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    // Once it is gone the button opens the port, and the light's explanation,
    // no longer true, goes.
    std::filesystem::remove_all(lockFile);
    m_form->show();
    QTest::mouseClick(button(QStringLiteral("CVBbtn1")), Qt::LeftButton);
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(lightTip(), "");
}

enum class PortTrouble { Missing, HeldByAnotherLink, HeldByASecondWindow };

void PrintTo(PortTrouble trouble, std::ostream* os)
{
    *os << (trouble == PortTrouble::Missing             ? "Missing"
            : trouble == PortTrouble::HeldByAnotherLink ? "HeldByAnotherLink"
                                                        : "HeldByASecondWindow");
}

class StartUpWithoutThePort : public StartUp, public ::testing::WithParamInterface<PortTrouble> {
protected:
    void SetUp() override
    {
        putFile(savePath(), kSaveIni);
        switch (GetParam()) {
        case PortTrouble::Missing: m_environment.environment().port = "/nonexistent/tavrin/ttyS0"; break;
        case PortTrouble::HeldByAnotherLink:
            m_holder = std::make_unique<SerialLink>(m_environment.environment().lockDirectory);
            m_holder->SetPort(m_pty.path);
            m_holder->SetConnected(true);
            break;
        case PortTrouble::HeldByASecondWindow:
            // The first copy of the program, over the same port, locks and presets.
            m_firstCopy = std::make_unique<TForm1>(m_environment);
            m_firstCopy->setNotifier(
                std::make_unique<RecordingNotifier>(m_firstCopyNotices, *m_firstCopy, RecordingNotifier::Hook()));
            m_firstCopy->FormCreate();
            ASSERT_TRUE(m_firstCopy->serialLink().Connected());
            break;
        }
    }

    std::unique_ptr<SerialLink> m_holder;
    std::vector<Notice> m_firstCopyNotices;
    std::unique_ptr<TForm1> m_firstCopy;
};

TEST_P(StartUpWithoutThePort, ShowsTheBoxBeforeTheWindowThenComesUpClosedWithItsEntries)
{
    const StandardErrorCapture standardError;
    startWindow();
    EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Message, kPortUnavailable, false}}));
    // The box says the same whatever the cause; standard error says which.
    const std::string device = m_environment.environment().port;
    const std::string reason =
        GetParam() == PortTrouble::Missing ? "No such file or directory" : "Device or resource busy";
    EXPECT_TRUE(standardError.text().starts_with(QCoreApplication::applicationName().toStdString() + ": cannot open " +
                                                 device + ": " + reason + "\n"))
        << standardError.text();
    // Started from a desktop menu, with no terminal, its user finds the same
    // on the connection light.
    EXPECT_TRUE(lightTip().starts_with("cannot open " + device + ": " + reason)) << lightTip();
    m_form->show();
    EXPECT_FALSE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), kOpenCaption);
    EXPECT_FALSE(lightLit());
    expectStartSectionInTheRows();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUpWithoutThePort,
                         ::testing::Values(PortTrouble::Missing, PortTrouble::HeldByAnotherLink,
                                           PortTrouble::HeldByASecondWindow),
                         [](const auto& instance) {
                             std::ostringstream name;
                             PrintTo(instance.param, &name);
                             return name.str();
                         });

// The whole program, from the application's start to its end, with real boxes
// answered by the user's Enter.
class WholeProgram : public ::testing::Test {
protected:
    WholeProgram() { m_environment.environment().port = m_pty.path; }

    struct Shown {
        bool visible = false;
        QString caption;
        bool lit = false;
        QString firstData;
        bool stillRunningLater = false;  // the event loop went on until the user closed the window
    };

    // Runs the program; once its window is up, notes what it shows and closes it.
    int runProgram(Shown& shown)
    {
        auto& application = static_cast<QApplication&>(*QCoreApplication::instance());
        return runTavrin(application, m_environment, [&shown](TForm1& form) {
            shown.visible = form.isVisible();
            shown.caption = form.findChild<StyledButton*>(QStringLiteral("CVBbtn1"))->text();
            shown.lit = form.findChild<ConnectionLight*>(QStringLiteral("cmld1"))->isLit();
            shown.firstData = form.findChild<DataField*>(QStringLiteral("edt1"))->text();
            // Fires only once the event loop runs.
            QTimer::singleShot(0, &form, [&shown, &form] {
                shown.stillRunningLater = form.isVisible();
                form.close();
            });
        });
    }

    Pty m_pty;
    FormTestEnvironment m_environment;
};

TEST_F(WholeProgram, WithThePortMissingTheBoxComesBeforeTheWindowWhichStillOpens)
{
    m_environment.environment().port = "/nonexistent/tavrin/ttyS0";
    putFile(m_environment.environment().presetPath, kSaveIni);
    BoxCloser user;
    Shown shown;
    EXPECT_EQ(runProgram(shown), 0);

    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(user.seen()[0].text, kPortUnavailable);
    EXPECT_FALSE(user.seen()[0].mainWindowVisible);
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.caption, kOpenCaption);
    EXPECT_FALSE(shown.lit);
    EXPECT_EQ(shown.firstData, "01 02 03");
    EXPECT_TRUE(shown.stillRunningLater);
}

TEST_F(WholeProgram, EndingWithTheLinkOpenReleasesThePortAndLeavesSaveIniAlone)
{
    putFile(m_environment.environment().presetPath, kSaveIni);
    BoxCloser user;
    Shown shown;
    EXPECT_EQ(runProgram(shown), 0);

    EXPECT_TRUE(user.seen().empty()) << "nothing is asked, at the start or the end";
    EXPECT_TRUE(shown.visible);
    EXPECT_EQ(shown.caption, kCloseCaption);
    EXPECT_TRUE(shown.lit);
    EXPECT_TRUE(shown.stillRunningLater);
    EXPECT_EQ(fileBytes(m_environment.environment().presetPath), kSaveIni);
    EXPECT_TRUE(m_pty.readAll(50).empty());

    SerialLink next(m_environment.environment().lockDirectory);
    next.SetPort(m_pty.path);
    EXPECT_NO_THROW(next.SetConnected(true)) << "the port is free at once";
}

}  // namespace
}  // namespace tavrin::testing_support
