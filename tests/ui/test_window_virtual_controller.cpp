// The window programming through the virtual controller: the port chooser
// lists and shows it, an IO button's run reaches it frame by frame, and the
// controller's memory, written into the window's own Save.ini, is read back
// by the window's Read button as the rows that were included. The run pauses
// for real, 600 ms a frame.

#include "spawned_program.h"
#include "window_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowThroughVirtualController : public WindowTest {
protected:
    void SetUp() override
    {
        const fs::path folder = m_environment.folder();
        fs::create_directories(folder / "xdg");
        fs::permissions(folder / "xdg", fs::perms::owner_all);
        fs::create_directories(folder / "controller");
        m_controller = std::make_unique<SpawnedProgram>(
            TAVRIN_CONTROLLER_BINARY, std::vector<std::string>{"--save", savePath()},
            EnvironmentChanges{{"XDG_RUNTIME_DIR", (folder / "xdg").string()}}, folder / "controller");
        ASSERT_TRUE(waitForOutput(*m_controller, "Ctrl+C ends")) << m_controller->err();
        m_environment.environment().runtimeFolder = (folder / "xdg" / "tavrin").string();
        m_environment.environment().port = (folder / "xdg" / "tavrin" / "virtual-controller").string();
        startWindow();
        m_form->show();
    }

    QComboBox* chooser() const { return child<QComboBox>(QStringLiteral("cbb1")); }

    std::unique_ptr<SpawnedProgram> m_controller;
};

TEST_F(WindowThroughVirtualController, RunReachesItAndItsMemoryReadsBackAsTheIncludedRows)
{
    EXPECT_EQ(chooser()->currentText(), QStringLiteral("virtual-controller")) << "listed, and shown as the port open";
    ASSERT_TRUE(m_form->serialLink().Connected());

    readyEntry(1, QStringLiteral("aa bb"));
    readyEntry(2, QStringLiteral("01"));
    baudList(2)->setCurrentIndex(7);
    field(3)->setText(QStringLiteral("CC"));  // not included: never sent, never comes back
    QTest::mouseClick(ioButton(7), Qt::LeftButton);
    ASSERT_TRUE(waitForOutput(*m_controller, "IO  7  entry  2  115200 baud  MoreFlag 00    1 bytes  01\n"))
        << m_controller->out();
    EXPECT_NE(m_controller->out().find("IO  7  entry  1    9600 baud  MoreFlag 01    2 bytes  AA BB\n"),
              std::string::npos);
    EXPECT_EQ(m_controller->out().find("  ! "), std::string::npos) << m_controller->out();

    m_controller->signal(SIGTERM);
    ASSERT_EQ(m_controller->wait(), 0) << m_controller->err();
    // The program has gone, and its entry with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return chooser()->findText(QStringLiteral("virtual-controller")) < 0; }, 5000));

    for (int n = 1; n <= 3; ++n) {
        field(n)->setText(QStringLiteral("99"));
        baudList(n)->setCurrentIndex(3);
        includeBox(n)->setChecked(n == 3);
    }
    child<QComboBox>(QStringLiteral("LEDIP17"))->setCurrentIndex(7);
    QTest::mouseClick(button(QStringLiteral("IO34")), Qt::LeftButton);
    EXPECT_EQ(field(1)->text(), QStringLiteral("AA BB"));
    EXPECT_EQ(field(1)->toolTip(), QStringLiteral("02"));
    EXPECT_EQ(baudList(1)->currentIndex(), 4);
    EXPECT_TRUE(includeBox(1)->isChecked());
    EXPECT_EQ(field(2)->text(), QStringLiteral("01"));
    EXPECT_EQ(baudList(2)->currentIndex(), 7);
    EXPECT_TRUE(includeBox(2)->isChecked());
    EXPECT_EQ(field(3)->text(), QString());
    EXPECT_EQ(baudList(3)->currentIndex(), 0);
    EXPECT_FALSE(includeBox(3)->isChecked());
    EXPECT_TRUE(m_notices.empty());
}

}  // namespace
}  // namespace tavrin::testing_support
