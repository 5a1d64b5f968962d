/*
 * Tests a combo box whose typed text picks the first entry that begins with it, ignoring letter
 * case, and fills in the rest of that entry as selected text. The fixture fills it the way the
 * window does and sends key events to it. Each test then checks the current index, the edit text
 * and the selection after typing, Backspace, Delete, cut, Enter or Down.
 */
#include "ui/preset_selector.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The selector filled as the window fills it: the prompt, then IO1 to IO32.
class PresetSelectorTest : public ::testing::Test {
protected:
    // The edit text is set to something that is not entry 0 and then cleared, so each test starts
    // with no entry chosen and an empty edit. The window must be active before key events sent to
    // it are handled.
    void SetUp() override
    {
        m_selector = std::make_unique<PresetSelector>();
        m_selector->addItem(QString::fromUtf8("数据存档方便调用请选择IO？"));
        for (int n = 1; n <= 32; ++n) m_selector->addItem(QStringLiteral("IO%1").arg(n));
        m_selector->setCurrentIndex(-1);
        m_selector->setEditText(QString::fromUtf8("数据存档方便调用选择IO？"));
        m_selector->show();
        m_selector->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_selector.get()));
        m_selector->lineEdit()->clear();
    }

    // QTest::keyClicks takes ASCII only; other characters come as key events
    // that carry just their text, as an input method's would.
    void type(const char* keys)
    {
        // Non-ASCII characters go as Key_unknown events that carry only their text, so the
        // completion is driven by the text alone.
        for (const QChar c : QString::fromUtf8(keys)) {
            if (c.unicode() < 0x80)
                QTest::keyClick(m_selector.get(), c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, m_selector.get(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    QString text() const { return m_selector->lineEdit()->text(); }
    QString selected() const { return m_selector->lineEdit()->selectedText(); }

    std::unique_ptr<PresetSelector> m_selector;
};

TEST_F(PresetSelectorTest, TypingSelectsTheFirstEntryThatBeginsWithTheTextLetterCaseAside)
{
    struct Case {
        const char* typed;
        int index;
        const char* shown;
    };
    // "io" and "io1" pick IO1, the first match, ahead of IO10 to IO19. The typed part keeps the
    // case it was typed in and only the completed rest comes from the entry, so "i" shows "iO1".
    // Typing the prompt's first two characters selects entry 0 and shows its whole text.
    for (const Case& c : {Case{"io5", 5, "io5"}, Case{"IO5", 5, "IO5"}, Case{"io", 1, "io1"}, Case{"i", 1, "iO1"},
                          Case{"io1", 1, "io1"}, Case{"io12", 12, "io12"}, Case{"Io3", 3, "Io3"},
                          Case{"io32", 32, "io32"}, Case{"数据", 0, "数据存档方便调用请选择IO？"}}) {
        // Each case starts again from no entry chosen and an empty edit, so no completion from an
        // earlier case carries over.
        m_selector->setCurrentIndex(-1);
        m_selector->lineEdit()->clear();
        type(c.typed);
        EXPECT_EQ(m_selector->currentIndex(), c.index) << c.typed;
        EXPECT_EQ(text(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

TEST_F(PresetSelectorTest, CompletedRestIsSelectedSoTheNextKeyReplacesIt)
{
    // The completed "1" is selected with the cursor after "io", so typing "2" replaces it. IO2
    // then matches whole, which leaves nothing to select.
    type("io");
    EXPECT_EQ(selected(), "1");
    EXPECT_EQ(m_selector->lineEdit()->cursorPosition(), 2);
    type("2");
    EXPECT_EQ(text(), "io2");
    EXPECT_EQ(m_selector->currentIndex(), 2);
    EXPECT_TRUE(selected().isEmpty());
}

// Backspace removes only the selected completion and does not add it back; the second Backspace
// turns "io15" into "io1", and the index follows the text back to 1.
TEST_F(PresetSelectorTest, BackspaceDeletesTheCompletionWithoutCompletingAgain)
{
    type("io");
    QTest::keyClick(m_selector.get(), Qt::Key_Backspace);
    EXPECT_EQ(text(), "io");
    EXPECT_EQ(m_selector->currentIndex(), 1);
    type("1");
    type("5");
    EXPECT_EQ(m_selector->currentIndex(), 15);
    QTest::keyClick(m_selector.get(), Qt::Key_Backspace);
    EXPECT_EQ(text(), "io1");
    EXPECT_EQ(m_selector->currentIndex(), 1);
}

// "io7x" begins no entry, so the index stays on the last match, 7. From no entry chosen, "zz"
// leaves it at -1.
TEST_F(PresetSelectorTest, TextThatBeginsNoEntryKeepsTheIndex)
{
    type("io7");
    ASSERT_EQ(m_selector->currentIndex(), 7);
    type("x");
    EXPECT_EQ(text(), "io7x");
    EXPECT_EQ(m_selector->currentIndex(), 7);

    m_selector->setCurrentIndex(-1);
    m_selector->lineEdit()->clear();
    type("zz");
    EXPECT_EQ(m_selector->currentIndex(), -1);
    EXPECT_EQ(text(), "zz");
}

// A count of 33, the prompt plus the 32 IO entries, shows that Enter did not add "io7x" as a new
// entry.
TEST_F(PresetSelectorTest, EnterKeepsTheSelectionAndAddsNoEntry)
{
    type("io7");
    QTest::keyClick(m_selector.get(), Qt::Key_Return);
    EXPECT_EQ(m_selector->currentIndex(), 7);
    type("x");
    QTest::keyClick(m_selector.get(), Qt::Key_Return);
    EXPECT_EQ(m_selector->currentIndex(), 7);
    EXPECT_EQ(m_selector->count(), 33);
}

// Delete and a Ctrl+X cut each shorten the text without the completion coming back. The index then
// follows the shorter text: "io1" gives 1, and "io" still gives IO1.
TEST_F(PresetSelectorTest, DeleteAndCutSelectWithoutCompleting)
{
    type("io12");
    QTest::keyClick(m_selector.get(), Qt::Key_Left);
    QTest::keyClick(m_selector.get(), Qt::Key_Delete);
    EXPECT_EQ(text(), "io1");
    EXPECT_EQ(m_selector->currentIndex(), 1);

    m_selector->lineEdit()->setSelection(2, 1);
    QTest::keyClick(m_selector.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(text(), "io");
    EXPECT_EQ(m_selector->currentIndex(), 1);
}

// From no entry chosen, Down moves to entry 0, and its full text fills the edit.
TEST_F(PresetSelectorTest, DownArrowFromNothingSelectedPicksThePrompt)
{
    m_selector->setCurrentIndex(-1);
    QTest::keyClick(m_selector.get(), Qt::Key_Down);
    EXPECT_EQ(m_selector->currentIndex(), 0);
    EXPECT_EQ(text(), QString::fromUtf8("数据存档方便调用请选择IO？"));
}

}  // namespace
