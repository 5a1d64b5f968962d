// The two boxes in which the user learns of messages and failures: their
// caption (the application title), icon, single "OK" that Enter and Esc press,
// the error box's full stop, and the boxes the window itself shows.

#include "box_closer.h"
#include "ui/app_title.h"
#include "window_test_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavrin::testing_support {
namespace {

// The cases fix the rule: only the file name counts, it is cut before its first full stop, the
// first character is kept as it is, and the rest is lower-cased, including non-ASCII letters.
// "/a.b/c" gives "c", and ".hidden" gives "" because its first full stop is at the start.
TEST(ApplicationTitle, IsTheProgramFilesNameCutAtItsFirstFullStopWithTheRestInLowerCase)
{
    const struct {
        const char* programPath;
        const char* title;
    } cases[] = {
        {"/opt/Tool.Setup.exe", "Tool"},
        {"MYTOOL.EXE", "Mytool"},
        {"/usr/bin/tavrin", "tavrin"},  // the first character stays as it is
        {"/usr/bin/Tavrin", "Tavrin"},
        {"/usr/bin/TAVRIN", "Tavrin"},
        {"/a.b/c", "c"},  // full stops in the folder do not count
        {"/a.b/CD.x.y", "Cd"},
        {"/srv/ÄRGER.exe", "Ärger"},
        {"/srv/.hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applicationTitle(QString::fromUtf8(c.programPath)), QString::fromUtf8(c.title)) << c.programPath;
}

// '.' is U+002E. ',' (2C) and ')' (29) sort before it, so nothing is added. '/' (2F), '5' (35) and
// U+3002 sort after it, so a full stop is added. '.' itself is left alone, and an empty text stays
// empty.
TEST(ErrorBoxText, GetsAFullStopWhenItsLastCharacterSortsAfterOne)
{
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Unable to write to /x/Save.ini", "Unable to write to /x/Save.ini."},
        {"Unable to open com port (Error: 16)", "Unable to open com port (Error: 16)"},
        {"Unable to open com port", "Unable to open com port."},
        {"Ends in a digit 5", "Ends in a digit 5."},
        {"已结束。", "已结束。."},  // the ideographic full stop is not "."
        {"Already stopped.", "Already stopped."},
        {"Ends in a comma,", "Ends in a comma,"},
        {"Ends in a slash/", "Ends in a slash/."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withFullStop(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

// The name prints the parameter and names its instance; the key is the one the user presses to
// answer the box.
struct Answer {
    const char* name;
    Qt::Key key;
};

void PrintTo(const Answer& answer, std::ostream* os) { *os << answer.name; }

class BoxAnswered : public ::testing::TestWithParam<Answer> {};

// Exactly one box must be seen, showing the message unchanged, with no icon and a single OK
// button. That button is both the default and the escape button, so Return, Enter and Escape each
// close the box with it.
TEST_P(BoxAnswered, MessageBoxHasTheTitleNoIconAndOneOkThatTheKeyPresses)
{
    BoxCloser user(GetParam().key);
    BoxNotifier("Tavrin").showMessage(kPortUnavailable);
    ASSERT_EQ(user.seen().size(), 1u);
    const SeenBox& box = user.seen()[0];
    EXPECT_FALSE(user.keyFailed());
    EXPECT_EQ(box.title, "Tavrin");
    EXPECT_EQ(box.text, kPortUnavailable);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    EXPECT_TRUE(box.defaultIsEscape);
}

// The text gains a full stop because it ends in 'i', which sorts after '.'.
TEST_P(BoxAnswered, ErrorBoxHasTheTitleTheErrorIconAndOneOkThatTheKeyPresses)
{
    BoxCloser user(GetParam().key);
    BoxNotifier("Tavrin").showError("Unable to write to /x/Save.ini");
    ASSERT_EQ(user.seen().size(), 1u);
    const SeenBox& box = user.seen()[0];
    EXPECT_FALSE(user.keyFailed());
    EXPECT_EQ(box.title, "Tavrin");
    EXPECT_EQ(box.text, "Unable to write to /x/Save.ini.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{"OK"});
    EXPECT_TRUE(box.defaultIsEscape);
}

// The lambda names each instance after its Answer, so the suffixes are Return, Enter and Escape.
INSTANTIATE_TEST_SUITE_P(Keys, BoxAnswered,
                         ::testing::Values(Answer{"Return", Qt::Key_Return}, Answer{"Enter", Qt::Key_Enter},
                                           Answer{"Escape", Qt::Key_Escape}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// 200 letters with no space between them force a wrap. The text may be at most half as wide as the
// available screen area, and the box's centre may be at most 4 pixels, counted along x plus y,
// from that area's centre.
TEST(MessageBox, WrapsALongMessageAtHalfTheScreenAndStandsInTheMiddle)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    BoxCloser user;
    BoxNotifier("Tavrin").showMessage(QString(40, u'数') + ' ' + QString(200, 'x') + ' ' + QString(40, u'据'));
    ASSERT_EQ(user.seen().size(), 1u);
    const SeenBox& box = user.seen()[0];
    EXPECT_TRUE(box.textWraps);
    EXPECT_GT(box.textWidth, 0);
    EXPECT_LE(box.textWidth, screen.width() / 2);
    const QPoint offCentre = box.geometry.center() - screen.center();
    EXPECT_LE(offCentre.manhattanLength(), 4)
        << "box centred at " << box.geometry.center().x() << "," << box.geometry.center().y();
}

// The window with its own boxes: nothing replaces them here.
class WindowBoxes : public WindowTest {
protected:
    // The port path cannot be opened. FormCreate is left to the test so that the BoxCloser exists
    // before the first box appears.
    void SetUp() override
    {
        m_environment.environment().port = "/nonexistent/tavrin/ttyS0";
        m_form = std::make_unique<TForm1>(m_environment);
    }

    static QString title() { return applicationTitle(QCoreApplication::applicationFilePath()); }
};

// The three boxes come in order: the start-up notice before the window shows, the open failure
// after the open/close click, and the refused entry after the IO click.
TEST_F(WindowBoxes, EachBoxOfTheWindowIsCaptionedWithTheApplicationTitle)
{
    BoxCloser user;
    m_form->FormCreate();
    m_form->show();
    QTest::mouseClick(button(QStringLiteral("CVBbtn1")), Qt::LeftButton);
    readyEntry(1, "AA");
    baudList(1)->setCurrentIndex(0);  // no rate chosen: the run refuses the entry
    QTest::mouseClick(ioButton(1), Qt::LeftButton);

    ASSERT_EQ(user.seen().size(), 3u);
    EXPECT_EQ(title(), "test_boxes");
    const struct {
        QString text;
        QMessageBox::Icon icon;
        bool overTheWindow;
    } expected[] = {
        {kPortUnavailable, QMessageBox::NoIcon, false},
        {"Unable to open com port (Error: 2)", QMessageBox::Critical, true},
        {kEmptyEntry, QMessageBox::NoIcon, true},
    };
    // Each box must carry the title taken from this test program's path, with only an OK button.
    // The first box comes before show(), so the window is not yet visible under it.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const SeenBox& box = user.seen()[i];
        EXPECT_EQ(box.title, title()) << i;
        EXPECT_EQ(box.text, expected[i].text) << i;
        EXPECT_EQ(box.icon, expected[i].icon) << i;
        EXPECT_EQ(box.buttons, QStringList{"OK"}) << i;
        EXPECT_EQ(box.mainWindowVisible, expected[i].overTheWindow) << i;
    }
    EXPECT_EQ(openCloseCaption(), kOpenCaption) << "the program goes on";
    EXPECT_FALSE(m_form->runInProgress());
}

}  // namespace
}  // namespace tavrin::testing_support
