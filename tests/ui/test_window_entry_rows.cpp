// The entry rows: each row's controls are the storage of one entry, bound to
// the window's entry table from the moment the window is built; texts that
// are not UTF-8 come back byte for byte, and counts past 255 show as counts.

#include "presets/preset_store.h"
#include "ui/entry_row_controls.h"
#include "ui/main_window.h"
#include "widgets/data_field.h"

#include "form_test_environment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::testing_support {
namespace {

// The 16 rows built into a box of their own, bound to a table.
class EntryRows : public ::testing::Test {
protected:
    EntryRows()
    {
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
            m_rows[static_cast<std::size_t>(n - 1)] = std::make_unique<EntryRowControls>(n, m_box);
            m_table.bindRow(n, *m_rows[static_cast<std::size_t>(n - 1)]);
        }
    }

    EntryRowControls& row(int n) const { return *m_rows[static_cast<std::size_t>(n - 1)]; }
    QLineEdit* field(int n) const { return m_box.findChild<QLineEdit*>(QStringLiteral("edt%1").arg(n)); }
    QComboBox* baud(int n) const { return m_box.findChild<QComboBox*>(QStringLiteral("LEDIP%1").arg(n)); }
    QCheckBox* include(int n) const { return m_box.findChild<QCheckBox*>(QStringLiteral("chk%1").arg(n)); }

    // Sets the data text of entry n and refreshes its length, as a load does.
    void load(int n, const std::string& text)
    {
        m_table.entry(n).setDataText(text);
        m_table.setCurrentEntryNumber(n);
        m_table.UpdateDataLength();
    }

    QWidget m_box;
    std::array<std::unique_ptr<EntryRowControls>, EntryTable::kEntryCount> m_rows;
    EntryTable m_table;
};

// A length text of its own for each entry: "0" and n's last digit. Built from
// its two characters, as GCC 12 at -O3 takes "0" + std::to_string(...) for an
// overlapping copy (a false -Wrestrict, GCC bug 105651).
std::string lengthTextOf(int n) { return {'0', static_cast<char>('0' + n % 10)}; }

TEST_F(EntryRows, EachEntryIsStoredInTheControlsOfItsRow)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const std::string data = "3A " + std::to_string(n);
        m_table.entry(n).setDataText(data);
        m_table.entry(n).setLengthText(lengthTextOf(n));
        m_table.entry(n).setBaudChoice(n % 8);
        m_table.entry(n).setIncludeMark(n % 2 == 1);
    }
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        EXPECT_EQ(field(n)->text().toStdString(), "3A " + std::to_string(n));
        EXPECT_EQ(field(n)->toolTip().toStdString(), lengthTextOf(n));
        EXPECT_EQ(baud(n)->currentIndex(), n % 8);
        EXPECT_EQ(include(n)->isChecked(), n % 2 == 1);
        EXPECT_EQ(static_cast<DataField*>(field(n))->tag(), n);
    }
}

TEST_F(EntryRows, WhatTheUserSetsInARowIsTheEntry)
{
    field(9)->setText("01 02 03");
    baud(9)->setCurrentIndex(7);
    include(9)->setChecked(true);
    const DataEntry entry = m_table.entry(9).record();
    EXPECT_EQ(entry.dataText, "01 02 03");
    EXPECT_EQ(entry.baudChoice, 7);
    EXPECT_TRUE(entry.includeMark);
}

TEST_F(EntryRows, LengthRefreshShowsInTheDataFieldsTooltip)
{
    load(16, EntryTable::DefaultDataText(16));
    EXPECT_EQ(field(16)->toolTip(), "0C");
    EXPECT_EQ(m_table.entry(16).lengthText(), "0C");
    EXPECT_TRUE(field(15)->toolTip().isEmpty());
}

TEST_F(EntryRows, BaudChoiceOutsideTheListSelectsNothing)
{
    for (int choice : {-1, 8, 100}) {
        m_table.entry(2).setBaudChoice(choice);
        EXPECT_EQ(m_table.entry(2).baudChoice(), -1) << choice;
    }
}

std::string hexOfBytes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += i == 0 ? "AB" : " AB";
    return text;
}

TEST_F(EntryRows, TooltipShowsTheCountItselfOnceItPasses255)
{
    const struct {
        int bytes;
        const char* tooltip;
        const char* lengthText;
    } cases[] = {
        {0, "00", "00"},
        {255, "FF", "FF"},
        {256, "256 字节，超过255", "00"},
        {10923, "10923 字节，超过255", "AB"},
    };
    for (const auto& c : cases) {
        load(4, hexOfBytes(c.bytes));
        EXPECT_EQ(field(4)->toolTip(), QString::fromUtf8(c.tooltip)) << c.bytes;
        EXPECT_EQ(m_table.entry(4).lengthText(), c.lengthText) << c.bytes;
    }
}

TEST_F(EntryRows, DataTextSetAsBytesComesBackAsThoseBytesUntilTheUserChangesIt)
{
    const std::string gbk = "AA \xD6\xD0";  // "AA 中" in a Chinese code page
    const std::string shownAsUtf8 = "AA \xEF\xBF\xBD\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string set;
        std::function<void(QLineEdit*)> edit;
        std::string expected;
    } cases[] = {
        {"untouched", gbk, [](QLineEdit*) {}, gbk},
        {"typed into", gbk,
         [](QLineEdit* f) {
             f->end(false);
             f->insert("1");
         },
         shownAsUtf8 + "1"},
        {"typed into and undone", gbk,
         [](QLineEdit* f) {
             f->insert("1");
             f->undo();
         },
         gbk},
        {"UTF-8", "AA \xE4\xB8\xAD", [](QLineEdit*) {}, "AA \xE4\xB8\xAD"},
        {"replaced by the user", gbk, [](QLineEdit* f) { f->setText("01"); }, "01"},
    };
    for (const auto& c : cases) {
        m_table.entry(7).setDataText(c.set);
        c.edit(field(7));
        EXPECT_EQ(m_table.entry(7).dataText(), c.expected) << c.what;
    }
}

// The window binds the same rows as it is built, before its start-up.
class WindowEntryRows : public ::testing::Test {
protected:
    QLineEdit* field(int n) const { return m_form.findChild<QLineEdit*>(QStringLiteral("edt%1").arg(n)); }
    QComboBox* baud(int n) const { return m_form.findChild<QComboBox*>(QStringLiteral("LEDIP%1").arg(n)); }
    QCheckBox* include(int n) const { return m_form.findChild<QCheckBox*>(QStringLiteral("chk%1").arg(n)); }
    void click(const char* name) const
    {
        QTest::mouseClick(m_form.findChild<QWidget*>(QString::fromLatin1(name)), Qt::LeftButton);
    }

    FormTestEnvironment m_environment;
    TForm1 m_form{m_environment};
};

TEST_F(WindowEntryRows, ReadFillsTheRowsOfAWindowNotYetStarted)
{
    click("IO34");
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        EXPECT_EQ(field(n)->text().toStdString(), EntryTable::DefaultDataText(n)) << n;
        EXPECT_EQ(baud(n)->currentText(), "9600") << n;
    }
    EXPECT_EQ(field(1)->toolTip(), "0B");
}

TEST_F(WindowEntryRows, SaveWritesWhatTheRowsHoldAndEachChangeRefreshesTheLength)
{
    field(9)->setText("01 02 03");
    baud(9)->setCurrentIndex(7);
    include(9)->setChecked(true);
    EXPECT_EQ(field(9)->toolTip(), "03");

    click("IO33");
    const PresetStore store(static_cast<const FormEnvironment&>(m_environment).presetPath);
    EXPECT_EQ(store.ReadText("IO-1", "Data9", "?"), "01 02 03");
    EXPECT_EQ(store.ReadText("IO-1", "DataCBX9", "?"), "7");
    EXPECT_EQ(store.ReadText("IO-1", "DataCHK9", "?"), "1");
}

}  // namespace
}  // namespace tavrin::testing_support
