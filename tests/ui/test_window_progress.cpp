// A run's progress where the desktop shows it: the launcher entry's signal
// (com.canonical.Unity.LauncherEntry.Update) on the session bus while a run
// of three frames goes over a pseudo-terminal, heard by a listener on a
// session bus of the test's own (a dbus-daemon it starts); the progress as
// the clicked button's accessible description; and the taskbar asked for
// attention when the run ends behind another window, not in front.

#include "private_session_bus.h"
#include "private_user_folders.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin::testing_support {
namespace {

// The test program's own session bus, made in main() before the application.
PrivateSessionBus* g_bus = nullptr;

struct LauncherUpdate {
    QString uri;
    double progress;
    bool visible;
};

// Hears every launcher entry update on the bus, on a connection of its own.
class LauncherListener final : public QObject {
    Q_OBJECT
public:
    LauncherListener()
        : m_connection(QDBusConnection::connectToBus(QString::fromStdString(g_bus->address()),
                                                     QStringLiteral("launcher-listener")))
    {
        m_connected = m_connection.connect({}, {}, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                           QStringLiteral("Update"), this, SLOT(heard(QString, QVariantMap)));
    }
    ~LauncherListener() override { QDBusConnection::disconnectFromBus(QStringLiteral("launcher-listener")); }

    bool connected() const { return m_connected; }
    const std::vector<LauncherUpdate>& updates() const { return m_updates; }

public slots:
    void heard(const QString& uri, const QVariantMap& properties)
    {
        m_updates.push_back({uri, properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                             properties.value(QStringLiteral("progress-visible")).toBool()});
    }

private:
    QDBusConnection m_connection;
    bool m_connected = false;
    std::vector<LauncherUpdate> m_updates;
};

class WindowProgress : public WindowTest {
protected:
    void SetUp() override
    {
        m_environment.environment().askForAttention = [this](QWidget& window) { m_attention.push_back(&window); };
        startWindow().show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        for (int n = 1; n <= 3; ++n) readyEntry(n, QStringLiteral("AA BB"));
    }

    std::vector<QWidget*> m_attention;
};

TEST_F(WindowProgress, LauncherEntryFollowsARunOfThreeFramesAndHidesAtItsEnd)
{
    LauncherListener listener;
    ASSERT_TRUE(listener.connected());
    QTest::mouseClick(ioButton(7), Qt::LeftButton);
    // The last update says the progress is no longer to be shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.updates().empty() && !listener.updates().back().visible; }));

    const std::vector<LauncherUpdate>& updates = listener.updates();
    std::vector<double> shown;
    for (const LauncherUpdate& update : updates) {
        EXPECT_EQ(update.uri, QStringLiteral("application://io.github.tavrin.Tavrin.desktop"));
        if (update.visible) shown.push_back(update.progress);
    }
    // From nothing sent to all three, a step a frame.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_DOUBLE_EQ(shown[0], 0.0);
    EXPECT_NEAR(shown[1], 1.0 / 3, 1e-9);
    EXPECT_NEAR(shown[2], 2.0 / 3, 1e-9);
    EXPECT_DOUBLE_EQ(shown[3], 1.0);
    EXPECT_EQ(updates.size(), shown.size() + 1);
    EXPECT_EQ(frameList(m_pty.readAll(1000, 3 * 11)), (std::vector<std::string>{"07:01", "07:02", "07:03"}));
}

TEST_F(WindowProgress, ARefusedRunAlsoHidesItsProgress)
{
    LauncherListener listener;
    ASSERT_TRUE(listener.connected());
    baudList(2)->setCurrentIndex(0);  // entry 2 has no baud rate: refused after one frame
    QTest::mouseClick(ioButton(1), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.updates().empty() && !listener.updates().back().visible; }));
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices[0].text, kEmptyEntry);
}

TEST_F(WindowProgress, ClickedButtonDescribesTheProgressWhileTheRunGoes)
{
    StyledButton* io = ioButton(3);
    std::vector<QString> described;
    for (int entry = 1; entry <= 3; ++entry)
        m_run.afterFrame(entry, [&] { described.push_back(io->accessibleDescription()); });
    QTest::mouseClick(io, Qt::LeftButton);
    ASSERT_EQ(described.size(), 3u);
    EXPECT_NE(described[0], described[1]);
    EXPECT_TRUE(described[0].contains(QStringLiteral("1/3"))) << described[0].toStdString();
    EXPECT_TRUE(described[2].contains(QStringLiteral("3/3"))) << described[2].toStdString();
    // Once over, the button is described as before.
    EXPECT_TRUE(io->accessibleDescription().isEmpty());
    EXPECT_TRUE(m_attention.empty()) << "the window was in front";
}

TEST_F(WindowProgress, RunThatEndsBehindAnotherWindowAsksForAttention)
{
    QWidget other;
    m_run.afterFrame(1, [&] {
        other.show();
        other.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
    });
    QTest::mouseClick(ioButton(2), Qt::LeftButton);
    ASSERT_EQ(m_attention.size(), 1u);
    EXPECT_EQ(m_attention[0], m_form.get());
}

}  // namespace
}  // namespace tavrin::testing_support

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const tavrin::testing_support::PrivateUserFolders userFolders;
    // Before the application: the window reaches the session bus it names.
    tavrin::testing_support::PrivateSessionBus bus;
    tavrin::testing_support::g_bus = &bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tavrin.Tavrin"));
    return RUN_ALL_TESTS();
}

#include "test_window_progress.moc"
