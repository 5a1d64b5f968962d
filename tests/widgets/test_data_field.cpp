// The data fields of the window: typed characters pass the hex key filter,
// the editing keys and the clipboard work as in any line edit, input methods
// put nothing in, and every change of the text refreshes the tooltip.

#include "window_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

namespace tavrin::testing_support {
namespace {

class DataFieldTest : public WindowTest {
protected:
    void SetUp() override
    {
        startWindow();
        m_form->show();
        m_form->activateWindow();
        // Keys sent before the window is active could go astray, so setup waits for activation and
        // fails if it never comes. Data field 5 is the one every typing case edits.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        m_field = field(5);
        m_field->setFocus();
    }

    DataField* m_field = nullptr;
};

using Keys = std::function<void(QWidget*)>;

// A Keys value is a deferred action on a widget, so the table below can hold whole sequences; keys
// sends each Latin-1 character as its own key click.
Keys keys(const char* sequence)
{
    return [sequence](QWidget* widget) { QTest::keyClicks(widget, QString::fromLatin1(sequence)); };
}

Keys key(Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [code, modifiers](QWidget* widget) { QTest::keyClick(widget, code, modifiers); };
}

// Runs first and then second; nesting calls, as in "Home, End then 5", builds longer sequences.
Keys then(Keys first, Keys second)
{
    return [first, second](QWidget* widget) {
        first(widget);
        second(widget);
    };
}

// A key whose event carries text that no single key of a US keyboard types.
Keys typed(const QString& text, Qt::Key code = Qt::Key_unknown, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // sendKeyEvent with an explicit text lets one event carry several characters or a non-Latin
    // one; the key code is Key_unknown unless one is given.
    return
        [text, code, modifiers](QWidget* widget) { QTest::sendKeyEvent(QTest::Click, widget, code, text, modifiers); };
}

struct Typing {
    const char* what;
    Keys press;
    QString text;     // the field's text afterwards; it starts as "12 34", the cursor at the end
    // A two-digit uppercase hex count of the bytes: "12 34" gives 02, "12 34A" gives 03 because
    // the odd digit counts as a byte, and an empty field gives 00.
    QString tooltip;  // the length text of that text
};

// Lets gtest print a row by its name instead of dumping the bytes of its std::function.
void PrintTo(const Typing& typing, std::ostream* os) { *os << typing.what; }

class Typed : public DataFieldTest, public ::testing::WithParamInterface<Typing> {};

const Keys kSelectAll = key(Qt::Key_A, Qt::ControlModifier);

// In the filter rows, letters past F, a minus, non-Latin text and Enter change nothing, a to f
// enter as capitals, and a space is kept. "one event typing a5x" keeps A5 and drops x from a
// single event. Alt+a still enters A while Alt+G is dropped. The later rows show that moving,
// deleting, undo and the clipboard work as in a plain line edit.
const Typing kTypings[] = {
    {"x", keys("x"), "12 34", "02"},
    {"G", keys("G"), "12 34", "02"},
    {"g with Shift", key(Qt::Key_G, Qt::ShiftModifier), "12 34", "02"},
    {"minus", keys("-"), "12 34", "02"},
    {"a enters as A", keys("a"), "12 34A", "03"},
    {"f enters as F", keys("f"), "12 34F", "03"},
    {"digit and capital", keys("9C"), "12 349C", "03"},
    {"space", keys(" "), "12 34 ", "02"},
    {"Chinese character", typed(QString::fromUtf8("中")), "12 34", "02"},
    {"one event typing a5x", typed("a5x", Qt::Key_A), "12 34A5", "03"},
    {"Enter", key(Qt::Key_Return), "12 34", "02"},
    {"Alt+G", key(Qt::Key_G, Qt::AltModifier), "12 34", "02"},
    {"Alt+a", key(Qt::Key_A, Qt::AltModifier), "12 34A", "03"},
    {"Backspace", key(Qt::Key_Backspace), "12 3", "02"},
    {"Home then A", then(key(Qt::Key_Home), keys("A")), "A12 34", "03"},
    {"Home, End then 5", then(then(key(Qt::Key_Home), key(Qt::Key_End)), keys("5")), "12 345", "03"},
    {"Left twice then Delete", then(then(key(Qt::Key_Left), key(Qt::Key_Left)), key(Qt::Key_Delete)), "12 4", "02"},
    {"select all then Delete", then(kSelectAll, key(Qt::Key_Delete)), "", "00"},
    {"select all then Backspace", then(kSelectAll, key(Qt::Key_Backspace)), "", "00"},
    {"select all then b", then(kSelectAll, keys("b")), "B", "01"},
    {"select all then x", then(kSelectAll, keys("x")), "12 34", "02"},
    {"Ctrl+Z after typing", then(keys("A"), key(Qt::Key_Z, Qt::ControlModifier)), "12 34", "02"},
    {"select all, Ctrl+C, End, Ctrl+V",
     then(then(kSelectAll, key(Qt::Key_C, Qt::ControlModifier)),
          then(key(Qt::Key_End), key(Qt::Key_V, Qt::ControlModifier))),
     "12 3412 34", "04"},
    {"select all, Ctrl+X", then(kSelectAll, key(Qt::Key_X, Qt::ControlModifier)), "", "00"},
};

// Every row starts from "12 34", so the expected text shows exactly what the keys changed.
TEST_P(Typed, ChangesTheTextAsTheFilterAndTheEditingKeysSayAndRefreshesTheTooltip)
{
    m_field->setText("12 34");
    GetParam().press(m_field);
    EXPECT_EQ(m_field->text(), GetParam().text);
    EXPECT_EQ(m_field->toolTip(), GetParam().tooltip);
}

// Test names may hold only letters, digits and underscores, so everything else is stripped:
// "select all, Ctrl+X" becomes selectallCtrlX.
INSTANTIATE_TEST_SUITE_P(Keys, Typed, ::testing::ValuesIn(kTypings), [](const auto& instance) {
    std::string name;
    for (const char c : std::string(instance.param.what))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
});

TEST_F(DataFieldTest, PastedAndCutTextBypassesTheFilterAndRefreshesTheTooltip)
{
    const struct {
        const char* what;
        std::function<void()> paste;
    } pastes[] = {
        {"Ctrl+V", [&] { QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert", [&] { QTest::keyClick(m_field, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the context menu's Paste", [&] { m_field->paste(); }},
    };
    // The field is cleared before each paste so every route starts from empty; the pasted z
    // characters, which the keys would reject, stay.
    for (const auto& paste : pastes) {
        m_field->clear();
        QApplication::clipboard()->setText("zz 1");
        paste.paste();
        EXPECT_EQ(m_field->text(), "zz 1") << paste.what;
        EXPECT_EQ(m_field->toolTip(), "02") << paste.what;
    }

    // Cut empties the field and brings the tooltip to 00, while the clipboard then holds the text
    // that was cut, the same "zz 1".
    m_field->selectAll();
    m_field->cut();  // the context menu's Cut
    EXPECT_EQ(m_field->text(), "");
    EXPECT_EQ(m_field->toolTip(), "00");
    EXPECT_EQ(QApplication::clipboard()->text(), "zz 1");
}

TEST_F(DataFieldTest, LongPasteIsKeptWholeAndItsCountShownAsACount)
{
    const struct {
        int bytes;
        const char* tooltip;
    } cases[] = {{255, "FF"}, {256, "256 字节，超过255"}, {10923, "10923 字节，超过255"}};
    for (const auto& c : cases) {
        QString pasted = QStringLiteral("AB");
        // Builds "AB" and n-1 copies of " AB", for 3n-1 characters. 10923 bytes gives 32768
        // characters, one past QLineEdit's default maximum length of 32767, so the size check
        // shows nothing is cut.
        for (int i = 1; i < c.bytes; ++i) pasted += QStringLiteral(" AB");
        m_field->clear();
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(m_field->text().size(), pasted.size()) << c.bytes << " bytes: nothing cut";
        EXPECT_EQ(m_field->toolTip(), QString::fromUtf8(c.tooltip)) << c.bytes;
    }
}

TEST_F(DataFieldTest, InputMethodsPutNothingIn)
{
    // Input methods are off both through the widget attribute and in the reply to the ImEnabled
    // query the input method system sends.
    EXPECT_FALSE(m_field->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodQueryEvent query(Qt::ImEnabled);  // what the input method system asks
    QApplication::sendEvent(m_field, &query);
    EXPECT_FALSE(query.value(Qt::ImEnabled).toBool());
    m_field->setText("12");
    // Even commit and preedit events sent straight to the field leave "12" and its tooltip 01
    // unchanged, for hex and non-hex characters alike.
    for (const char* composed : {"g", "A", "5"}) {
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromLatin1(composed));
        QApplication::sendEvent(m_field, &commit);
        QInputMethodEvent preedit(QString::fromLatin1(composed), {});
        QApplication::sendEvent(m_field, &preedit);
        EXPECT_EQ(m_field->text(), "12") << composed;
        EXPECT_EQ(m_field->toolTip(), "01") << composed;
    }
}

TEST_F(DataFieldTest, EachFieldRefreshesItsOwnEntryOnly)
{
    // Typing into field 16 changes only its own tooltip, and field 15 keeps its own count; the
    // Backspaces in field 1 leave field 16 as it was.
    QTest::keyClicks(field(16), "AB");
    EXPECT_EQ(field(16)->toolTip(), "0D");
    EXPECT_EQ(field(15)->toolTip(), "0C");

    QTest::keyClick(field(1), Qt::Key_Backspace);
    QTest::keyClick(field(1), Qt::Key_Backspace);
    EXPECT_EQ(field(1)->toolTip(), "0A");
    EXPECT_EQ(field(16)->toolTip(), "0D");
}

}  // namespace
}  // namespace tavrin::testing_support
