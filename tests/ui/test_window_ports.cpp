// The port the window shows is the port in use: a choice moves an open link
// at once, the chooser follows ports that come and go, a device that goes
// closes the link, and the last port the user opened is opened at the next
// start.

#include "window_test_support.h"

#include "presets/remembered_port.h"
#include "widgets/port_chooser.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <filesystem>
#include <string>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;

// Long enough for any machine; each wait ends as soon as its condition holds.
constexpr int kPatienceMs = 5000;

// Two serial ports, ttyS0 and ttyS1 in the fake /sys/class/tty, whose devices
// in a device folder of the test's own are pseudo-terminals: ttyS0 is m_pty,
// ttyS1 is m_second.
class WindowPorts : public WindowTest {
protected:
    WindowPorts()
    {
        fs::create_directories(m_devices);
        m_environment.environment().deviceFolder = m_devices.string();
        plugDevice("ttyS0", m_pty.path);
        plugDevice("ttyS1", m_second.path);
        m_environment.environment().port = device("ttyS0");
    }

    std::string device(const std::string& name) const { return (m_devices / name).string(); }
    void plugDevice(const std::string& name, const std::string& target) const
    {
        fs::remove(m_devices / name);
        fs::create_symlink(target, m_devices / name);
    }
    fs::path ttyClass() const { return m_environment.folder() / "tty"; }

    PortChooser* chooser() const { return child<PortChooser>(QStringLiteral("cbb1")); }
    // As a choice in the chooser's popup: the entry becomes current and the
    // chooser tells of the choice.
    void choose(const QString& name) const
    {
        const int index = chooser()->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        chooser()->setCurrentIndex(index);
        emit chooser()->activated(index);
    }
    void send(int io) const { QTest::mouseClick(ioButton(io), Qt::LeftButton); }

    Pty m_second;
    fs::path m_devices = m_environment.folder() / "dev";
};

// --port with the path that tavrin-controller prints: a pseudo-terminal that
// the list of serial ports does not hold.
TEST_F(WindowPorts, APortOpenedByItsPathIsShownInTheChooser)
{
    const Pty controller;
    m_environment.environment().port = controller.path;
    startWindow();
    ASSERT_EQ(openCloseCaption(), kCloseCaption);
    EXPECT_EQ(chooser()->currentText().toStdString(), controller.path);
    EXPECT_EQ(chooser()->count(), 3);
    // The same device under a listed name shows that entry, and no other.
    m_environment.environment().port = m_second.path;
    startWindow();
    EXPECT_EQ(chooser()->currentText(), QStringLiteral("ttyS1"));
    EXPECT_EQ(chooser()->count(), 2);
}

TEST_F(WindowPorts, AChoiceMovesTheOpenLinkAndTheFramesFollowIt)
{
    startWindow().show();
    ASSERT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(chooser()->currentText(), "ttyS0");
    readyEntry(1, "AA");

    choose("ttyS1");
    EXPECT_TRUE(m_notices.empty());
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
    EXPECT_TRUE(lightLit());
    EXPECT_EQ(openCloseCaption(), u8("关闭串口"));
    SerialLink other(static_cast<const FormEnvironment&>(m_environment).lockDirectory);
    other.SetPort(m_pty.path);
    EXPECT_NO_THROW(other.SetConnected(true)) << "the port left behind is released";

    send(5);
    EXPECT_EQ(frameList(m_second.readAll()), std::vector<std::string>{"05:01"});
    EXPECT_TRUE(m_pty.readAll(50).empty()) << "nothing reaches the port left behind";
}

TEST_F(WindowPorts, ChoosingTheOpenPortAgainChangesNothing)
{
    startWindow().show();
    choose("ttyS0");
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_TRUE(m_notices.empty());
    readyEntry(1, "AA");
    send(2);
    EXPECT_EQ(frameList(m_pty.readAll()), std::vector<std::string>{"02:01"});
}

TEST_F(WindowPorts, AFailedSwitchLeavesTheLinkClosedOnTheChoiceForTheButtonToRetry)
{
    fs::remove(m_devices / "ttyS1");  // listed, but its device is gone
    startWindow().show();
    ASSERT_EQ(chooser()->currentText(), "ttyS0");
    const StandardErrorCapture standardError;
    QTest::keyClick(chooser(), Qt::Key_Down);  // the user's choice by keyboard: the entry below
    const Notice failed{Notice::Error, "Unable to open com port (Error: 2)", true};
    EXPECT_NE(standardError.text().find(": the port ttyS1 was chosen in the port chooser\n"), std::string::npos)
        << standardError.text();
    EXPECT_EQ(m_notices, (std::vector<Notice>{failed}));
    EXPECT_FALSE(m_form->serialLink().Connected()) << "the link left its port for the choice, which did not open";
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
    EXPECT_FALSE(lightLit());
    EXPECT_EQ(openCloseCaption(), u8("打开串口"));
    EXPECT_EQ(chooser()->currentText(), "ttyS1");

    QTest::mouseClick(button("CVBbtn1"), Qt::LeftButton);
    EXPECT_EQ(m_notices, (std::vector<Notice>{failed, failed})) << "the button tries the chosen port again";
    EXPECT_FALSE(m_form->serialLink().Connected());

    plugDevice("ttyS1", m_second.path);
    QTest::mouseClick(button("CVBbtn1"), Qt::LeftButton);
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
}

TEST_F(WindowPorts, WhileClosedAChoiceOnlyNamesThePortOfTheNextOpen)
{
    startWindow().show();
    QTest::mouseClick(button("CVBbtn1"), Qt::LeftButton);
    choose("ttyS1");
    EXPECT_FALSE(m_form->serialLink().Connected());
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
    QTest::mouseClick(button("CVBbtn1"), Qt::LeftButton);
    readyEntry(1, "AA");
    send(1);
    EXPECT_EQ(frameList(m_second.readAll()).size(), 1u);
    EXPECT_TRUE(m_notices.empty());
}

TEST_F(WindowPorts, PortsThatComeAndGoShowInTheChooserWithoutARestart)
{
    startWindow().show();
    fs::create_directories(ttyClass() / "ttyUSB0" / "device" / "driver");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser()->findText("ttyUSB0") >= 0; }, kPatienceMs));
    EXPECT_EQ(chooser()->currentText(), "ttyS0") << "the open port stays shown";

    fs::remove_all(ttyClass() / "ttyS1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser()->findText("ttyS1") < 0; }, kPatienceMs));
    EXPECT_EQ(chooser()->currentText(), "ttyS0");
}

TEST_F(WindowPorts, ADeviceThatGoesClosesTheLinkWithoutAnyInput)
{
    startWindow().show();
    ASSERT_TRUE(lightLit());
    m_pty.closeMaster();  // as an adapter pulled out
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lightLit(); }, kPatienceMs));
    EXPECT_FALSE(m_form->serialLink().Connected());
    EXPECT_EQ(openCloseCaption(), u8("打开串口"));
    EXPECT_TRUE(m_notices.empty());

    // Its entry leaves the list with its device, and both come back.
    fs::remove_all(ttyClass() / "ttyS0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser()->findText("ttyS0") < 0; }, kPatienceMs));
    Pty again;
    plugDevice("ttyS0", again.path);
    fs::create_directories(ttyClass() / "ttyS0" / "device" / "driver");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser()->currentText() == "ttyS0"; }, kPatienceMs));
    QTest::mouseClick(button("CVBbtn1"), Qt::LeftButton);
    EXPECT_TRUE(m_form->serialLink().Connected());
    readyEntry(1, "AA");
    send(1);
    EXPECT_EQ(frameList(again.readAll()).size(), 1u);
}

TEST_F(WindowPorts, BytesFromTheControllerAreDiscardedAndTheLinkStays)
{
    startWindow().show();
    ASSERT_EQ(::write(m_pty.master, "\x01\x02\x03", 3), 3);
    QTest::qWait(0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            int waiting = 0;
            return ::ioctl(m_form->serialLink().descriptor(), FIONREAD, &waiting) == 0 && waiting == 0;
        },
        kPatienceMs));
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_TRUE(lightLit());
}

TEST_F(WindowPorts, ADeviceThatGoesDuringARunEndsItInTheWriteFailureThenClosesTheLink)
{
    startWindow().show();
    readyEntry(1, "AA");
    readyEntry(2, "BB");
    m_run.afterFrame(1, [&] { m_pty.closeMaster(); });
    send(1);
    EXPECT_EQ(m_notices, (std::vector<Notice>{{Notice::Error, "WriteFile function failed (Error: 5)", true}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lightLit(); }, kPatienceMs));
    EXPECT_FALSE(m_form->serialLink().Connected());
}

TEST_F(WindowPorts, TheLastPortTheUserOpenedIsOpenedAtTheNextStartAndTheCommandLineWins)
{
    startWindow().show();
    choose("ttyS1");
    ASSERT_EQ(m_form->serialLink().Port(), device("ttyS1"));
    m_form.reset();

    m_environment.environment().port.clear();  // nothing on the command line
    startWindow();
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
    EXPECT_TRUE(m_form->serialLink().Connected());
    EXPECT_EQ(chooser()->currentText(), "ttyS1");
    m_form.reset();

    m_environment.environment().port = device("ttyS0");
    startWindow();
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS0"));
    EXPECT_TRUE(m_form->serialLink().Connected());
    m_form.reset();

    // A port given on the command line is for that run only.
    m_environment.environment().port.clear();
    startWindow();
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
}

// TAVRIN_PORT names the port of a start without --port, over the one
// remembered, as it does for tavrin-program; --port wins over it.
TEST_F(WindowPorts, ThePortInTheEnvironmentWinsOverTheRememberedOneAndTheCommandLineOverIt)
{
    startWindow().show();
    choose("ttyS1");
    m_form.reset();

    m_environment.environment().port.clear();
    m_environment.environment().portFromEnvironment = device("ttyS0");
    startWindow();
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS0"));
    EXPECT_TRUE(m_form->serialLink().Connected());
    m_form.reset();

    m_environment.environment().port = device("ttyS1");
    startWindow();
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
    m_form.reset();

    // Not remembered: without it the next start opens the port the user chose.
    m_environment.environment().port.clear();
    m_environment.environment().portFromEnvironment.clear();
    startWindow();
    EXPECT_EQ(m_form->serialLink().Port(), device("ttyS1"));
}

TEST_F(WindowPorts, ARememberedPortThatIsGoneGivesTheStartUpBox)
{
    startWindow().show();
    choose("ttyS1");
    m_form.reset();
    fs::remove(m_devices / "ttyS1");
    m_environment.environment().port.clear();
    startWindow();
    EXPECT_EQ(m_notices.back(), (Notice{Notice::Message, u8("串口被占用或不存在！"), false}));
    EXPECT_FALSE(m_form->serialLink().Connected());
}

// The adapter on ttyS1 has a by-id link, as udev makes it: the port opened is
// remembered by it, so that the next start opens that adapter wherever the
// kernel put it, and none at all once it is unplugged.
TEST_F(WindowPorts, AnOpenedPortIsRememberedByItsByIdLinkWhichFollowsItsAdapter)
{
    fs::create_directories(m_devices / "serial/by-id");
    const std::string link = (m_devices / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string();
    const auto pointLinkAt = [&](const std::string& name) {
        fs::remove(link);
        fs::create_symlink("../../" + name, link);
    };
    pointLinkAt("ttyS1");
    const std::string settings = static_cast<const FormEnvironment&>(m_environment).settingsPath;
    startWindow().show();
    choose("ttyS1");
    EXPECT_EQ(rememberedPort(settings), link);
    choose("ttyS0");
    EXPECT_EQ(rememberedPort(settings), device("ttyS0")) << "a port without a link is remembered as it is";
    choose("ttyS1");
    EXPECT_EQ(rememberedPort(settings), link);
    m_form.reset();

    m_environment.environment().port.clear();
    const struct {
        const char* linkedTo;  // "" once unplugged
        Pty* line;
    } starts[] = {{"ttyS1", &m_second}, {"ttyS0", &m_pty}};  // the second: plugged back in the other order
    for (const auto& start : starts) {
        SCOPED_TRACE(start.linkedTo);
        pointLinkAt(start.linkedTo);
        startWindow();
        EXPECT_EQ(m_form->serialLink().Port(), link);
        EXPECT_TRUE(m_form->serialLink().Connected());
        EXPECT_EQ(chooser()->currentText(), start.linkedTo) << "the chooser shows the kernel's name";
        readyEntry(1, "AA");
        send(3);
        EXPECT_EQ(frameList(start.line->readAll()), std::vector<std::string>{"03:01"});
        // Choosing the port it is open on, by its kernel name, changes nothing.
        choose(QString::fromStdString(start.linkedTo));
        EXPECT_EQ(m_form->serialLink().Port(), link);
        EXPECT_TRUE(m_form->serialLink().Connected());
        m_form.reset();
    }

    fs::remove(link);
    const StandardErrorCapture standardError;
    startWindow();
    EXPECT_EQ(m_notices.back(), (Notice{Notice::Message, u8("串口被占用或不存在！"), false}));
    const std::string program = QCoreApplication::applicationName().toStdString();
    EXPECT_NE(standardError.text().find(program + ": cannot open " + link + ": No such file or directory\n" + program +
                                        ": the port name " + link + " was remembered from the window in " + settings +
                                        "\n" + program + ": the serial ports here:\n" + program + ":   ttyS0: " +
                                        device("ttyS0") + "\n" + program + ":   ttyS1: " + device("ttyS1") + "\n"),
              std::string::npos)
        << standardError.text();
    EXPECT_FALSE(m_form->serialLink().Connected()) << "no other adapter stands in for it";
    EXPECT_EQ(chooser()->currentIndex(), -1);
    EXPECT_EQ(rememberedPort(settings), link) << "kept for when the adapter is back";
}

}  // namespace
}  // namespace tavrin::testing_support
