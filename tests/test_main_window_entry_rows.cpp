/*
 * Checks that the form's row controls and its entry table mirror each other once bindEntryRows has
 * run, and not before it. The fixture finds each row's line edit, baud combo box and include check
 * box by an object name ending in the entry number. Writes on one side are then read on the other:
 * table to widgets, widgets to table, the length text shown as the data field's tooltip, and
 * out-of-range baud choices.
 */
#include "main_window.h"

#include "form_test_environment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class EntryRowBinding : public ::testing::Test {
protected:
    // The object name carries the entry number, so n = 3 looks up "edt3"; findChild yields null
    // when no child has that name.
    QLineEdit* field(int n) const { return m_form.findChild<QLineEdit*>(QStringLiteral("edt%1").arg(n)); }
    QComboBox* baud(int n) const { return m_form.findChild<QComboBox*>(QStringLiteral("LEDIP%1").arg(n)); }
    QCheckBox* include(int n) const { return m_form.findChild<QCheckBox*>(QStringLiteral("chk%1").arg(n)); }

    // Members are built in declaration order, so the environment exists before the form that is
    // given it.
    FormTestEnvironment m_environment;
    TForm1 m_form{m_environment};
};

TEST_F(EntryRowBinding, BuildingTheWindowLeavesTheTableUnbound)
{
    // bindEntryRows has not been called, so the table's text must not reach the field.
    m_form.entryTable().entry(3).setDataText("AA");
    EXPECT_TRUE(field(3)->text().isEmpty());
}

// A length text of its own for each entry: "0" and n's last digit. Built from
// its two characters, as GCC 12 at -O3 takes "0" + std::to_string(...) for an
// overlapping copy (a false -Wrestrict, GCC bug 105651).
std::string lengthTextOf(int n) { return {'0', static_cast<char>('0' + n % 10)}; }

TEST_F(EntryRowBinding, EachEntryIsStoredInTheControlsOfItsRow)
{
    m_form.bindEntryRows();
    tavrin::EntryTable& table = m_form.entryTable();
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        const std::string data = "3A " + std::to_string(n);
        table.entry(n).setDataText(data);
        table.entry(n).setLengthText(lengthTextOf(n));
        // n % 8 keeps every choice in 0..7, inside the list; the last test shows that 8 selects
        // nothing.
        table.entry(n).setBaudChoice(n % 8);
        table.entry(n).setIncludeMark(n % 2 == 1);
    }
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        EXPECT_EQ(field(n)->text().toStdString(), "3A " + std::to_string(n));
        EXPECT_EQ(field(n)->toolTip().toStdString(), lengthTextOf(n));
        EXPECT_EQ(baud(n)->currentIndex(), n % 8);
        EXPECT_EQ(include(n)->isChecked(), n % 2 == 1);
    }
}

TEST_F(EntryRowBinding, WhatTheUserSetsInARowIsTheEntry)
{
    m_form.bindEntryRows();
    field(9)->setText("01 02 03");
    baud(9)->setCurrentIndex(7);
    include(9)->setChecked(true);
    const tavrin::DataEntry entry = m_form.entryTable().entry(9).record();
    EXPECT_EQ(entry.dataText, "01 02 03");
    EXPECT_EQ(entry.baudChoice, 7);
    EXPECT_TRUE(entry.includeMark);
    // The text holds three bytes, so its length reads "03".
    EXPECT_EQ(entry.lengthText, "03");  // every change of the text refreshes it
}

TEST_F(EntryRowBinding, LengthRefreshShowsInTheDataFieldsTooltip)
{
    m_form.bindEntryRows();
    tavrin::EntryTable& table = m_form.entryTable();
    table.entry(16).setDataText(tavrin::EntryTable::DefaultDataText(16));
    table.setCurrentEntryNumber(16);
    // Only the current entry, 16, is refreshed, which is why entry 15's tooltip stays empty.
    table.UpdateDataLength();
    EXPECT_EQ(field(16)->toolTip(), "0C");
    EXPECT_TRUE(field(15)->toolTip().isEmpty());
}

TEST_F(EntryRowBinding, BaudChoiceOutsideTheListSelectsNothing)
{
    m_form.bindEntryRows();
    // Every value below 0 or above 7 reads back as -1.
    for (int choice : {-1, 8, 100}) {
        m_form.entryTable().entry(2).setBaudChoice(choice);
        EXPECT_EQ(m_form.entryTable().entry(2).baudChoice(), -1) << choice;
    }
}

}  // namespace
