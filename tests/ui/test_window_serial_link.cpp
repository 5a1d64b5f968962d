/*
 * Checks how the main window ties its serial link to the port chooser, the connection light and
 * the hang-up watcher. Each test builds an environment that names a port and folders, constructs
 * TForm1 from it, finds widgets by object name ("cbb1" the chooser, "cmld1" the light) and drives
 * the link through serialLink(). Tests that need a port that really opens use a Pty, whose path is
 * given as the port; closing its master end is how a device going away is brought about.
 */
#include "ui/main_window.h"

#include "ui/hangup_watcher.h"

#include "form_test_environment.h"
#include "pseudo_terminal.h"
#include "widgets/connection_light.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Collects the item texts in order so a whole list can be compared in one expectation; an empty
// combo gives an empty list.
QStringList entries(const QComboBox& list)
{
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
    return items;
}

TEST(PortChooser, ListsTheSerialPortsSortedAndShowsTheLinksPort)
{
    struct Case {
        std::initializer_list<const char*> present;
        std::string port;
        QStringList listed;
        QString shown;
    };
    // The first case shows the list is sorted by text, so ttyS10 comes before ttyS2. COM1, or com1
    // in any case, shows ttyS0 when it is present and nothing otherwise. A port named as listed is
    // shown as itself.
    const Case cases[] = {
        {{"ttyS2", "ttyS10", "ttyS0"}, "COM1", {"ttyS0", "ttyS10", "ttyS2"}, "ttyS0"},
        {{"ttyS2"}, "COM1", {"ttyS2"}, ""},
        {{}, "COM1", {}, ""},
        {{"ttyS1", "ttyS0"}, "com1", {"ttyS0", "ttyS1"}, "ttyS0"},
        {{"ttyS0", "ttyUSB0"}, "ttyUSB0", {"ttyS0", "ttyUSB0"}, "ttyUSB0"},
    };
    for (const Case& c : cases) {
        FormTestEnvironment environment(c.present);
        environment.environment().port = c.port;
        TForm1 form(environment);
        const auto* chooser = form.findChild<QComboBox*>("cbb1");
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(entries(*chooser), c.listed) << c.port;
        EXPECT_EQ(chooser->currentText(), c.shown) << c.port;
        // When nothing is shown the index must be -1 and not 0, so the chooser never falls back to
        // its first entry; case two lists ttyS2 yet shows nothing.
        EXPECT_EQ(chooser->currentIndex(), c.shown.isEmpty() ? -1 : c.listed.indexOf(c.shown)) << c.port;
        // The link keeps the configured name exactly as given, even when the chooser shows another
        // entry, such as ttyS0 for COM1.
        EXPECT_EQ(form.serialLink().Port(), c.port);
    }
}

TEST(PortChooser, MissingPortFolderGivesAnEmptyChooser)
{
    FormEnvironment environment;
    // Both folders are paths that do not exist, so building the window must cope with an
    // unreadable tty folder and end with zero entries.
    environment.sysClassTty = "/nonexistent/tavrin/tty";
    environment.lockDirectory = "/nonexistent/tavrin/lock";
    TForm1 form(environment);
    EXPECT_EQ(form.findChild<QComboBox*>("cbb1")->count(), 0);
}

using tavrin::testing_support::Pty;

TEST(ConnectionLightOfTheWindow, IsLitWhileTheLinkIsOpen)
{
    Pty pty;
    FormTestEnvironment environment;
    environment.environment().port = pty.path;
    TForm1 form(environment);
    const auto* light = form.findChild<ConnectionLight*>("cmld1");
    ASSERT_NE(light, nullptr);
    EXPECT_FALSE(light->isLit());

    // SetConnected moves the light at once: opening the pty lights it and closing darkens it, with
    // no event-loop turn in between.
    form.serialLink().SetConnected(true);
    EXPECT_TRUE(light->isLit());
    form.serialLink().SetConnected(false);
    EXPECT_FALSE(light->isLit());
}

TEST(ConnectionLightOfTheWindow, FailedOpenLeavesItDark)
{
    FormTestEnvironment environment;
    environment.environment().port = "/nonexistent/tavrin-port";
    TForm1 form(environment);
    // Opening a missing path throws EComPort and the light stays dark, so the light follows only a
    // successful open.
    EXPECT_THROW(form.serialLink().SetConnected(true), tavrin::EComPort);
    EXPECT_FALSE(form.findChild<ConnectionLight*>("cmld1")->isLit());
}

TEST(ConnectionLightOfTheWindow, WindowClosedWithTheLinkOpenReleasesThePort)
{
    Pty pty;
    FormTestEnvironment environment;
    environment.environment().port = pty.path;
    auto form = std::make_unique<TForm1>(environment);
    form->serialLink().SetConnected(true);
    form.reset();

    // Destroying the window with the link open must close the port and release its lock, so a
    // second link using the same lock folder can open the same path without throwing.
    tavrin::SerialLink other(environment.environment().lockDirectory);
    other.SetPort(pty.path);
    EXPECT_NO_THROW(other.SetConnected(true));
}

// How the window notices an adapter pulled out: its hang-up watcher on the
// link's descriptor wakes for bytes from the controller, which the link
// discards, and for the device going, which closes the link with its usual
// notifications; while held (a run writes), a hang-up waits for the hold to
// end and is acted on then.
TEST(PortWatch, TheHangupWatcherClosesTheLinkWhenItsDeviceGoesAndOnlyThen)
{
    Pty pty;
    FormTestEnvironment environment;
    tavrin::SerialLink link(environment.environment().lockDirectory);
    link.SetPort(pty.path);
    link.SetConnected(true);
    HangupWatcher watcher(link);
    std::vector<std::string> log;
    link.onLightChanged = [&](bool lit) { log.push_back(lit ? "light on" : "light off"); };
    link.OnAfterClose = [&] {
        log.push_back("after close");
        watcher.follow();
    };
    watcher.follow();
    // FIONREAD reports how many unread bytes wait on the link's descriptor. A failed ioctl gives
    // -1, which never equals 0, so the wait below keeps waiting.
    const auto waiting = [&] {
        int bytes = 0;
        return ::ioctl(link.descriptor(), FIONREAD, &bytes) == 0 ? bytes : -1;
    };

    // Bytes from the far end must be drained, not taken for a hang-up: the count falls to 0, the
    // link stays open and nothing is logged.
    ASSERT_EQ(::write(pty.master, "reply", 5), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting() == 0; }, 5000)) << "the bytes are still there";
    EXPECT_TRUE(link.Connected());
    EXPECT_TRUE(log.empty());

    watcher.setHeld(true);
    // closeMaster hangs up the pty. During the hold the link stays open through the 200 ms wait,
    // and releasing the hold lets the pending hang-up close it.
    pty.closeMaster();
    QTest::qWait(200);
    EXPECT_TRUE(link.Connected()) << "a hang-up during a hold is left for the write";
    watcher.setHeld(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link.Connected(); }, 5000));
    EXPECT_EQ(log, (std::vector<std::string>{"light off", "after close"}));
}

}  // namespace
