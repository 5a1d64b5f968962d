#include "widgets/port_chooser.h"

#include "temp_dir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using tavrin::testing_support::TempDir;

// A folder in the form of /sys/class/tty whose serial ports come and go.
class FakeTtyClass {
public:
    FakeTtyClass() { fs::create_directories(root()); }
    fs::path root() const { return m_dir.path() / "tty"; }
    QString folder() const { return QString::fromStdString(root().string()); }

    void plug(const std::string& port) const { fs::create_directories(root() / port / "device" / "driver"); }
    void pull(const std::string& port) const { fs::remove_all(root() / port); }

private:
    TempDir m_dir;
};

QStringList entries(const QComboBox& list)
{
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
    return items;
}

// Long enough for any machine; the wait ends as soon as the list is right.
constexpr int kPatienceMs = 5000;

TEST(PortChooserList, FollowsPortsThatComeAndGoWithoutARestart)
{
    FakeTtyClass tty;
    tty.plug("ttyS0");
    PortChooser chooser(tty.root().string(), "/dev", nullptr);
    chooser.showPort("COM1");
    ASSERT_EQ(entries(chooser), QStringList{"ttyS0"});
    EXPECT_EQ(chooser.currentText(), "ttyS0");

    tty.plug("ttyUSB0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser.count() == 2; }, kPatienceMs));
    EXPECT_EQ(entries(chooser), (QStringList{"ttyS0", "ttyUSB0"}));
    EXPECT_EQ(chooser.currentText(), "ttyS0") << "the shown port stays shown when another comes";

    tty.plug("ttyACM0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser.count() == 3; }, kPatienceMs));
    EXPECT_EQ(entries(chooser), (QStringList{"ttyACM0", "ttyS0", "ttyUSB0"}));
    EXPECT_EQ(chooser.currentText(), "ttyS0") << "by name, not by index";

    tty.pull("ttyACM0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser.count() == 2; }, kPatienceMs));
    EXPECT_EQ(chooser.currentText(), "ttyS0");
}

TEST(PortChooserList, ThePulledShownPortLeavesAndComesBackShown)
{
    FakeTtyClass tty;
    tty.plug("ttyS0");
    tty.plug("ttyUSB0");
    PortChooser chooser(tty.root().string(), "/dev", nullptr);
    chooser.showPort("ttyUSB0");
    ASSERT_EQ(chooser.currentText(), "ttyUSB0");

    tty.pull("ttyUSB0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser.count() == 1; }, kPatienceMs));
    EXPECT_EQ(chooser.currentIndex(), -1) << "no other port is shown in its place";

    tty.plug("ttyUSB0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser.count() == 2; }, kPatienceMs));
    EXPECT_EQ(chooser.currentText(), "ttyUSB0");
}

TEST(PortChooserList, TheUsersChoiceIsWhatStaysShown)
{
    FakeTtyClass tty;
    tty.plug("ttyS0");
    tty.plug("ttyUSB0");
    PortChooser chooser(tty.root().string(), "/dev", nullptr);
    chooser.showPort("COM1");
    chooser.setCurrentIndex(1);
    emit chooser.activated(1);  // as a choice in the popup does

    tty.plug("ttyACM0");
    chooser.refresh();
    EXPECT_EQ(chooser.currentText(), "ttyUSB0");
}

// A port opened by its path that no entry names, such as the pseudo-terminal
// of tavrin-controller, is listed by that path while it is the port shown;
// a missing port is not, and the entry goes once another port is chosen.
TEST(PortChooserList, AnOpenedPortThatNoEntryNamesIsListedByItsPath)
{
    FakeTtyClass tty;
    tty.plug("ttyS0");
    const TempDir devices;
    const std::string opened = (devices.path() / "pts-3").string();
    {
        std::ofstream(opened) << "";
    }
    PortChooser chooser(tty.root().string(), "/dev", nullptr);

    chooser.showOpenedPort((devices.path() / "missing").string());
    EXPECT_EQ(entries(chooser), QStringList{"ttyS0"});
    EXPECT_EQ(chooser.currentIndex(), -1);

    chooser.showOpenedPort(opened);
    EXPECT_EQ(entries(chooser), (QStringList{"ttyS0", QString::fromStdString(opened)}));
    EXPECT_EQ(chooser.currentIndex(), 1);
    EXPECT_EQ(chooser.portAt(1), opened);
    chooser.refresh();
    EXPECT_EQ(chooser.currentIndex(), 1) << "kept while it is shown";

    chooser.showOpenedPort("ttyS0");  // a listed port gets no second entry
    EXPECT_EQ(entries(chooser), QStringList{"ttyS0"});
    chooser.showOpenedPort(opened);
    chooser.setCurrentIndex(0);
    emit chooser.activated(0);
    chooser.refresh();
    EXPECT_EQ(entries(chooser), QStringList{"ttyS0"});
    EXPECT_EQ(chooser.currentText(), "ttyS0");
}

TEST(PortChooserList, OpeningThePopupReadsTheListAgain)
{
    FakeTtyClass tty;
    tty.plug("ttyS0");
    PortChooser chooser(tty.root().string(), "/dev", nullptr);
    // No event is handled in between, so only the popup can read the list again.
    tty.plug("ttyUSB0");
    EXPECT_EQ(chooser.count(), 1);
    chooser.showPopup();
    EXPECT_EQ(entries(chooser), (QStringList{"ttyS0", "ttyUSB0"}));
    chooser.hidePopup();
}

TEST(PortChooserList, EachEntryTellsWhatItIs)
{
    FakeTtyClass tty;
    tty.plug("ttyS0");
    tty.plug("ttyUSB0");
    PortChooser chooser(tty.root().string(), "/dev", [](const std::string& port) {
        return port == "ttyUSB0" ? QStringLiteral("FTDI FT232R USB UART") : QString();
    });
    EXPECT_EQ(chooser.itemData(0, Qt::ToolTipRole).toString(), "");
    EXPECT_EQ(chooser.itemData(1, Qt::ToolTipRole).toString(), "FTDI FT232R USB UART");
}

}  // namespace
