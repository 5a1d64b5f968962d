/*
 * Checks the main window's fixed layout as the program shows it: size, font, each control's place
 * in window coordinates, captions, list contents, start values, tooltips, tab order and button
 * colours under the pointer. Each test gets a fresh TForm1 built over a FormTestEnvironment given
 * three port names, shown and made active before the test runs. Controls are found by object name
 * through child(), and windowGeometry() maps each control into the form's coordinates, so the
 * nesting of group boxes does not change the expected rectangles. The row and IO-column positions
 * are derived from the kRowY table and the kIoColumn origin rather than listed one by one.
 */
#include "ui/main_window.h"

#include "form_test_environment.h"
#include "widgets/connection_light.h"
#include "widgets/data_field.h"
#include "widgets/styled_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a QString from UTF-8 text; every Chinese caption and prompt compared below goes through
// it.
QString u(const char* text) { return QString::fromUtf8(text); }

// The window as the program shows it, active, over a port folder of its own.
class MainWindowTest : public ::testing::Test {
protected:
    // Waiting for the window to become active matters for the focus, Tab and hover tests, which
    // read QApplication's focus widget; the ASSERT ends the test if activation never comes.
    void SetUp() override
    {
        m_form = std::make_unique<TForm1>(m_environment);
        m_form->show();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    }

    // A missing control records a non-fatal failure naming it and yields null, so later
    // expectations on that name still run.
    template <typename Widget = QWidget>
    Widget* child(const QString& name) const
    {
        auto* widget = m_form->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // mapTo adds the offsets of every parent up to the form. For example, edt1 sits at y 16 inside
    // the data box at 49, so its window y is 65.
    QRect windowGeometry(const QString& name) const
    {
        const QWidget* widget = child(name);
        // An empty rectangle for a missing control makes the geometry comparison fail instead of
        // dereferencing null.
        if (!widget) return {};
        return QRect(widget->mapTo(m_form.get(), QPoint(0, 0)), widget->size());
    }

    // The port chooser lists these names in this order, and ttyS0 is its start value.
    FormTestEnvironment m_environment{{"ttyS0", "ttyS1", "ttyUSB0"}};
    std::unique_ptr<TForm1> m_form;
};

// The rows' places in the data box, as the design gives them: fields, label, include box.
struct RowY {
    // Top of the row's baud list and data field, relative to the data box.
    int field;
    int label;
    // Top of the row's include check box, relative to the data box.
    int include;
};
// One entry per row, offsets from the data box's top; adding kDataBoxY gives window y. Row 4:
// field at 49 + 80 = 129, include box at 49 + 86 = 135, a drop of 6.
constexpr RowY kRowY[16] = {{16, 20, 16},    {37, 41, 39},    {59, 63, 63},    {80, 84, 86},
                            {104, 108, 110}, {128, 132, 133}, {152, 156, 157}, {176, 180, 180},
                            {200, 204, 204}, {224, 228, 227}, {248, 252, 251}, {272, 276, 274},
                            {296, 300, 298}, {320, 324, 321}, {344, 348, 345}, {368, 372, 368}};
// Matches grp2's top in the expected geometry.
constexpr int kDataBoxY = 49;
// Origin of the IO column group box, the same point as grp3's top-left (644, 64); the IO buttons
// and the delay controls are placed relative to it.
constexpr QPoint kIoColumn{644, 49 + 15};

TEST_F(MainWindowTest, ClientAreaIsFixedAt822By442WithoutAMaximizeButton)
{
    // Minimum and maximum both equal the size, so the window cannot be resized.
    EXPECT_EQ(m_form->size(), QSize(822, 442));
    EXPECT_EQ(m_form->minimumSize(), QSize(822, 442));
    EXPECT_EQ(m_form->maximumSize(), QSize(822, 442));
    EXPECT_FALSE(m_form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(m_form->windowTitle(), u("新版本Tavrin控制器设置软件"));
    EXPECT_EQ(m_form->objectName(), "Form1");
}

TEST_F(MainWindowTest, FontGivesATwelvePixelChineseCharacter)
{
    const QFontMetrics metrics(m_form->font());
    EXPECT_EQ(metrics.horizontalAdvance(u("数")), 12);
    // Height is allowed to differ by up to 2 pixels from 13, while the advance of the character
    // must be exactly 12.
    EXPECT_LE(std::abs(metrics.height() - 13), 2);
    EXPECT_EQ(child<QLabel>("lbl1")->font(), m_form->font());
    EXPECT_EQ(child<QLineEdit>("edt7")->font(), m_form->font());
}

TEST_F(MainWindowTest, EveryControlStandsWhereTheDesignPutsIt)
{
    struct Expected {
        QString name;
        QRect geometry;  // in window coordinates
    };
    std::vector<Expected> expected{
        {"grp1", {0, 0, 822, 49}},       {"grp2", {0, 49, 822, 393}},
        {"grp3", {644, 64, 176, 376}},   {"cbb1", {76, 18, 145, 21}},
        {"CVBbtn1", {221, 16, 75, 25}},  {"cmld1", {304, 16, 25, 25}},
        {"LEDIP17", {432, 16, 217, 21}}, {"IO33", {656, 16, 75, 25}},
        {"IO34", {736, 16, 75, 25}},     {"LEDIP18", {kIoColumn.x() + 8, kIoColumn.y() + 397, 161, 21}},
    };
    for (int n = 1; n <= 16; ++n) {
        const RowY& y = kRowY[n - 1];
        // Each row's baud list, data field and include box share fixed x positions 56, 192 and
        // 568; only y comes from kRowY.
        expected.push_back({QStringLiteral("LEDIP%1").arg(n), {56, kDataBoxY + y.field, 129, 21}});
        expected.push_back({QStringLiteral("edt%1").arg(n), {192, kDataBoxY + y.field, 369, 21}});
        expected.push_back({QStringLiteral("chk%1").arg(n), {568, kDataBoxY + y.include, 73, 17}});
    }
    // Columns at x = 8, 64 and 120; rows at y = 24 + 32 k; IO 22 one pixel up.
    for (int io = 1; io <= 32; ++io) {
        // Eleven buttons per column, so IO 1–11, 12–22 and 23–32. IO 22: column 1, row 10, y = 24
        // + 320 − 1 = 343, giving window (708, 407).
        const int column = (io - 1) / 11;
        const int row = (io - 1) % 11;
        const int y = 24 + 32 * row - (io == 22 ? 1 : 0);
        expected.push_back(
            {QStringLiteral("IO%1").arg(io), {kIoColumn.x() + 8 + 56 * column, kIoColumn.y() + y, 50, 25}});
    }
    // Each mismatch is reported with the control's name.
    for (const Expected& e : expected) EXPECT_EQ(windowGeometry(e.name), e.geometry) << e.name.toStdString();
}

TEST_F(MainWindowTest, LabelsStandAtTheirPlacesSizedToTheirText)
{
    struct Expected {
        QString name;
        QPoint topLeft;
    };
    // Only the top-left is fixed by position; the size must equal the label's sizeHint, so a label
    // grows or shrinks with its text.
    std::vector<Expected> expected{{"lbl1", {16, 22}}, {"lbl18", {kIoColumn.x() + 8, kIoColumn.y() + 373}}};
    // Row n's label is lbl(n+1), because lbl1 is the port chooser's label.
    for (int n = 1; n <= 16; ++n)
        expected.push_back({QStringLiteral("lbl%1").arg(n + 1), {8, kDataBoxY + kRowY[n - 1].label}});
    for (const Expected& e : expected) {
        EXPECT_EQ(windowGeometry(e.name).topLeft(), e.topLeft) << e.name.toStdString();
        const QLabel* label = child<QLabel>(e.name);
        EXPECT_EQ(label->size(), label->sizeHint()) << e.name.toStdString();
    }
    // Chinese characters of 12 pixels: "串口选择：" is the design's 60 wide.
    EXPECT_EQ(child<QLabel>("lbl1")->width(), 60);
}

TEST_F(MainWindowTest, IncludeBoxesStandBetweenZeroAndSixPixelsBelowTheirRowsFields)
{
    const auto drop = [&](int n) {
        // Drop is the include box's window y minus the data field's; from kRowY, row 4 gives 86 −
        // 80 = 6 and row 16 gives 368 − 368 = 0.
        return windowGeometry(QStringLiteral("chk%1").arg(n)).y() - windowGeometry(QStringLiteral("edt%1").arg(n)).y();
    };
    EXPECT_EQ(drop(4), 6);
    EXPECT_EQ(drop(5), 6);
    EXPECT_EQ(drop(1), 0);
    EXPECT_EQ(drop(16), 0);
    // Row 16's field reaches the design's lower edge of the data box.
    EXPECT_EQ(windowGeometry("edt16").bottom() + 1 - kDataBoxY, 389);
}

TEST_F(MainWindowTest, CaptionsAreWrittenAsTheDesignWritesThem)
{
    std::vector<std::pair<QString, QString>> expected{
        {"grp1", u("串口设置")},
        {"grp2", u("数据设置（1个IO口最多16组数据）")},
        {"grp3", u("选择将数据录入IO？")},
        {"lbl1", u("串口选择：")},
        {"CVBbtn1", u("打开串口")},
        {"IO33", u("保存")},
        {"IO34", u("读取")},
        {"lbl18", u("数据1-16之间录入延时：   ")},
    };
    for (int n = 1; n <= 16; ++n) {
        expected.push_back({QStringLiteral("lbl%1").arg(n + 1), u("数据") + QString::number(n) + u("：")});
        expected.push_back({QStringLiteral("chk%1").arg(n), u("是否录入")});
    }
    // IO buttons carry their decimal number as caption; their hex form is the hint checked
    // separately.
    for (int io = 1; io <= 32; ++io) expected.push_back({QStringLiteral("IO%1").arg(io), QString::number(io)});

    for (const auto& [name, text] : expected) {
        const QObject* control = child<QObject>(name);
        // Group boxes show a title and labels their text; buttons and check boxes are read through
        // the generic "text" property.
        const QString shown = qobject_cast<const QGroupBox*>(control) ? qobject_cast<const QGroupBox*>(control)->title()
                              : qobject_cast<const QLabel*>(control)  ? qobject_cast<const QLabel*>(control)->text()
                                                                      : control->property("text").toString();
        EXPECT_EQ(shown, text) << name.toStdString();
    }
}

TEST_F(MainWindowTest, IoButtonsCarryTheirHexIoNumberAsHint)
{
    const auto hintOf = [this](int io) { return child<StyledButton>(QStringLiteral("IO%1").arg(io))->hint(); };
    EXPECT_EQ(hintOf(10), "0A");
    EXPECT_EQ(hintOf(16), "10");
    EXPECT_EQ(hintOf(20), "14");
    EXPECT_EQ(hintOf(32), "20");
    for (int io = 1; io <= 32; ++io) {
        const StyledButton* button = child<StyledButton>(QStringLiteral("IO%1").arg(io));
        // The hint is the IO number in hex, padded to two digits and upper-cased: 10 gives "0A",
        // 32 gives "20".
        EXPECT_EQ(button->hint(), QStringLiteral("%1").arg(io, 2, 16, QChar('0')).toUpper()) << io;
        EXPECT_EQ(button->look(), StyledButton::Look::Flat);
    }
    // The pattern also matches IO33 and IO34, so 34 buttons means exactly 32 IO buttons plus those
    // two.
    EXPECT_EQ(m_form->findChildren<StyledButton*>(QRegularExpression("^IO\\d+$")).size(), 34)
        << "32 IO buttons besides Save and Read";
    EXPECT_EQ(child<StyledButton>("CVBbtn1")->look(), StyledButton::Look::Plain);
    EXPECT_EQ(child<StyledButton>("IO33")->look(), StyledButton::Look::Modern);
    EXPECT_EQ(child<StyledButton>("IO34")->look(), StyledButton::Look::Modern);
}

TEST_F(MainWindowTest, ListsHoldTheirEntriesAndStartValues)
{
    const auto entries = [](const QComboBox* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        return items;
    };
    // Index 0 of every baud list is a prompt, not a rate, and each list starts on it.
    const QStringList baud{u("请选择波特率选择"), "1200", "2400", "4800", "9600", "19200", "38400", "115200"};
    for (int n = 1; n <= 16; ++n) {
        const auto* list = child<QComboBox>(QStringLiteral("LEDIP%1").arg(n));
        EXPECT_EQ(entries(list), baud) << n;
        EXPECT_EQ(list->currentIndex(), 0) << n;
        EXPECT_FALSE(list->isEditable()) << n;
        EXPECT_GE(list->maxVisibleItems(), 8) << n;
    }

    const auto* presets = child<QComboBox>("LEDIP17");
    QStringList presetEntries{u("数据存档方便调用请选择IO？")};
    for (int n = 1; n <= 32; ++n) presetEntries << QStringLiteral("IO%1").arg(n);
    EXPECT_EQ(entries(presets), presetEntries);
    // Nothing is selected at start, yet the editable text shows a prompt that differs from item
    // 0's text, so the starting prompt is not one of the items.
    EXPECT_EQ(presets->currentIndex(), -1);
    EXPECT_EQ(presets->currentText(), u("数据存档方便调用选择IO？"));
    EXPECT_TRUE(presets->isEditable());
    EXPECT_EQ(presets->insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(presets->maxVisibleItems(), 8);

    const auto* delays = child<QComboBox>("LEDIP18");
    EXPECT_EQ(entries(delays), QStringList({"500", "600", "700", "800"}));
    // Index 1 is the second delay value, "600".
    EXPECT_EQ(delays->currentIndex(), 1);
    EXPECT_EQ(delays->currentText(), "600");

    const auto* ports = child<QComboBox>("cbb1");
    EXPECT_EQ(entries(ports), QStringList({"ttyS0", "ttyS1", "ttyUSB0"}));
    EXPECT_EQ(ports->currentText(), "ttyS0");  // COM1
    EXPECT_FALSE(ports->isEditable());
}

TEST_F(MainWindowTest, StartsEmptyUntickedDarkAndClosed)
{
    for (int n = 1; n <= 16; ++n) {
        const auto* field = child<QLineEdit>(QStringLiteral("edt%1").arg(n));
        EXPECT_TRUE(field->text().isEmpty()) << n;
        EXPECT_EQ(qobject_cast<const DataField*>(field)->tag(), n);
        EXPECT_FALSE(child<QCheckBox>(QStringLiteral("chk%1").arg(n))->isChecked()) << n;
    }
    EXPECT_FALSE(child<ConnectionLight>("cmld1")->isLit());
    EXPECT_FALSE(m_form->serialLink().Connected());
    // The link's port name at start is "COM1" even though the chooser shows ttyS0.
    EXPECT_EQ(m_form->serialLink().Port(), "COM1");
}

TEST_F(MainWindowTest, DelayControlsAreHiddenAndOutOfReach)
{
    for (const char* name : {"lbl18", "LEDIP18"}) {
        EXPECT_FALSE(child(name)->isVisible()) << name;
        // isHidden is true only when the widget itself is hidden, not merely because a parent is.
        EXPECT_TRUE(child(name)->isHidden()) << name;
    }
    // NoFocus keeps LEDIP18 out of the Tab chain; designTabOrder has no entry for it.
    EXPECT_EQ(child("LEDIP18")->focusPolicy(), Qt::NoFocus);
    for (const char* name : {"grp1", "grp2", "grp3", "lbl1", "cbb1", "LEDIP17", "IO1", "edt16", "chk16"})
        EXPECT_TRUE(child(name)->isVisible()) << name;
}

TEST_F(MainWindowTest, OnlyDataFieldsShowATooltipAndOnlyOnceTheyHaveALengthText)
{
    for (const QWidget* widget : m_form->findChildren<QWidget*>())
        EXPECT_TRUE(widget->toolTip().isEmpty()) << widget->objectName().toStdString();

    // Eleven bytes, so the length tooltip reads "0B".
    child<QLineEdit>("edt1")->setText(u("3A 00 08 00 03 03 03 0D 31 56 31"));
    EXPECT_EQ(child("edt1")->toolTip(), "0B");

    // Hides any tooltip first and waits for it to go, then sends a ToolTip help event at (5, 5)
    // and returns what QToolTip shows, or empty if nothing appears.
    const auto showsTooltip = [&](const char* name) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        QWidget* widget = child(name);
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(showsTooltip("edt1"), "0B");
    EXPECT_EQ(showsTooltip("edt2"), "");
    EXPECT_EQ(showsTooltip("IO10"), "");
    EXPECT_EQ(showsTooltip("CVBbtn1"), "");
    // Hides the last tooltip so it does not linger into later tests.
    QToolTip::hideText();
}

// The order the design gives: top strip, IO column, rows, include boxes.
std::vector<QString> designTabOrder()
{
    std::vector<QString> order{"cbb1", "CVBbtn1", "LEDIP17", "IO33", "IO34"};
    // The second column is walked upwards from IO20 to IO13, then IO22, IO21 and IO12, before the
    // third column runs down from IO23.
    for (int io : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 20, 19, 18, 17, 16,
                   15, 14, 13, 22, 21, 12, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32})
        order.push_back(QStringLiteral("IO%1").arg(io));
    // B stands for a row's baud list (LEDIPn) and D for its data field (edtn); which comes first
    // differs from row to row.
    std::istringstream rows("B1 D1 B2 D2 D3 B3 D4 B4 D5 B5 D6 B6 B7 D7 B8 D8 D9 B9 B10 D10 D11 B11 B12 D12 "
                            "B13 D13 B14 D14 B15 D15 B16 D16");
    for (std::string stop; rows >> stop;)
        order.push_back((stop[0] == 'B' ? QStringLiteral("LEDIP") : QStringLiteral("edt")) + stop.substr(1).c_str());
    for (int n = 1; n <= 16; ++n) order.push_back(QStringLiteral("chk%1").arg(n));
    return order;
}

QString focusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

TEST_F(MainWindowTest, PortChooserHasTheFocusWhenTheWindowOpens) { EXPECT_EQ(focusName(), "cbb1"); }

TEST_F(MainWindowTest, TabWalksTheDesignOrderRoundToThePortChooser)
{
    const std::vector<QString> order = designTabOrder();
    // 5 top controls + 32 IO buttons + 32 row stops + 16 include boxes = 85.
    ASSERT_EQ(order.size(), 85u);
    ASSERT_EQ(focusName(), order.front());
    // The last of the 85 Tabs uses i % size = 0, so focus must wrap back to the port chooser.
    for (std::size_t i = 1; i <= order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focusName(), order[i % order.size()]) << "after " << order[i - 1].toStdString();
    }
}

TEST_F(MainWindowTest, ShiftTabWalksTheDesignOrderBackwards)
{
    const std::vector<QString> order = designTabOrder();
    ASSERT_EQ(focusName(), order.front());
    // The first Backtab from the port chooser wraps to the last include box, then each step walks
    // one stop back until cbb1 again.
    for (std::size_t i = order.size(); i > 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focusName(), order[i - 1]) << "step " << i;
    }
    // One more Backtab wraps around a second time.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), order.back());
}

TEST_F(MainWindowTest, PresetSelectorSelectsWhileTypingAndItsPromptIsIndexZero)
{
    auto* presets = child<QComboBox>("LEDIP17");
    presets->setFocus();
    // From no selection, Down selects the prompt at index 0.
    QTest::keyClick(presets, Qt::Key_Down);
    EXPECT_EQ(presets->currentIndex(), 0);
    EXPECT_EQ(presets->currentText(), u("数据存档方便调用请选择IO？"));

    presets->lineEdit()->clear();
    // Typed lower-case text still selects item IO5 at index 5, while the edit keeps the text as
    // typed.
    QTest::keyClicks(presets, "io5");
    EXPECT_EQ(presets->currentIndex(), 5);
    EXPECT_EQ(presets->currentText(), "io5");
}

// Drops the alpha byte so only RGB is compared.
QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

TEST_F(MainWindowTest, IoButtonFaceIsLilacGreyUnderThePointerAndButtonFaceAgainAfter)
{
    auto* io = child<StyledButton>("IO5");
    const QRgb buttonFace = io->palette().color(QPalette::Button).rgb() & 0xFFFFFFu;
    const QPoint face(3, 12);
    EXPECT_EQ(rgbAt(io->grab().toImage(), face.x(), face.y()), buttonFace);

    QTest::mouseMove(io, QPoint(25, 12));
    // Waits for the button to register the hover before grabbing it, since the grab would
    // otherwise show the resting face.
    ASSERT_TRUE(QTest::qWaitFor([&] { return io->isHovered(); }));
    EXPECT_EQ(rgbAt(io->grab().toImage(), face.x(), face.y()), 0xD6D3DEu);

    // Moving onto a data field ends the hover, and the face must return to the palette's button
    // colour.
    QTest::mouseMove(child("edt1"), QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !io->isHovered(); }));
    EXPECT_EQ(rgbAt(io->grab().toImage(), face.x(), face.y()), buttonFace);
}

TEST_F(MainWindowTest, SaveAndReadButtonsKeepTheirColoursUnderThePointer)
{
    struct Case {
        const char* name;
        QRgb light;
        QRgb face;
        QRgb shadow;
    };
    for (const Case& c : {Case{"IO33", 0xD4E6FC, 0x94CEEC, 0x000000}, Case{"IO34", 0x00FFFF, 0x0080FF, 0x0000FF}}) {
        auto* button = child<StyledButton>(c.name);
        const QImage before = button->grab().toImage();
        EXPECT_EQ(rgbAt(before, 4, 2), c.light) << c.name;
        // The face is sampled a quarter of the 21-pixel height lower than the light sample: 2 + 5
        // = 7.
        EXPECT_EQ(rgbAt(before, 4, 2 + 21 / 4), c.face) << c.name;
        EXPECT_EQ(rgbAt(before, 30, 0), c.shadow) << c.name;

        QTest::mouseMove(button, QPoint(30, 12));
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isHovered(); }));
        // The whole image under the pointer must equal the image taken before.
        EXPECT_EQ(button->grab().toImage(), before) << c.name;
    }
}

TEST_F(MainWindowTest, EveryNamedControlIsFoundByItsName)
{
    std::vector<QString> names{"grp1", "grp2", "grp3", "lbl1", "cbb1", "CVBbtn1", "cmld1", "IO33", "IO34", "lbl18"};
    for (int n = 1; n <= 18; ++n) names.push_back(QStringLiteral("LEDIP%1").arg(n));
    for (int n = 1; n <= 17; ++n) names.push_back(QStringLiteral("lbl%1").arg(n));
    for (int n = 1; n <= 16; ++n) {
        names.push_back(QStringLiteral("edt%1").arg(n));
        names.push_back(QStringLiteral("chk%1").arg(n));
    }
    for (const QString& name : names) {
        // Exactly one match per name, so findChild in the other tests cannot pick a different
        // control of the same name.
        EXPECT_EQ(m_form->findChildren<QWidget*>(name).size(), 1) << name.toStdString();
    }
}

}  // namespace
