/*
 * Tests the table of 16 entries: its default data texts, and that numbers outside 1 to 16 throw.
 * It checks that UpdateDataLength rewrites the length of the current entry alone, and that a bound
 * row is read and written directly, not through a copy. The length text is the two-digit hex byte
 * count, with half bytes rounded up.
 */
#include "core/entry_table.h"

#include "recording_entry_row.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavrin {
namespace {

TEST(EntryTableDefaults, FactoryTextsAndTheirLengths)
{
    EXPECT_EQ(EntryTable::DefaultDataText(1), "3A 00 08 00 03 03 03 0D 31 56 31");
    EXPECT_EQ(EntryTable::DefaultDataText(9), "3A 00 08 00 03 03 03 0D 31 56 39");
    // From entry 10 on, the text has one byte more and its seventh byte is 04 instead of 03; the
    // loop below sees this as length 0C.
    EXPECT_EQ(EntryTable::DefaultDataText(10), "3A 00 08 00 03 03 04 0D 31 56 31 30");
    EXPECT_EQ(EntryTable::DefaultDataText(16), "3A 00 08 00 03 03 04 0D 31 56 31 36");

    EntryTable table;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        table.entry(n).setDataText(EntryTable::DefaultDataText(n));
        // UpdateDataLength acts only on the current entry, so each entry is made current before
        // its length is computed.
        table.setCurrentEntryNumber(n);
        table.UpdateDataLength();
        EXPECT_EQ(table.entry(n).lengthText(), n <= 9 ? "0B" : "0C") << n;
    }
}

TEST(EntryTableDefaults, BeforeAnyLoadEveryEntryIsEmptyUnmarkedAtThePrompt)
{
    EntryTable table;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry e = table.entry(n).record();
        EXPECT_EQ(e.dataText, "");
        EXPECT_EQ(e.baudChoice, 0);
        EXPECT_FALSE(e.includeMark);
    }
}

TEST(EntryTableNumbers, OnlyOneToSixteenNameAnEntry)
{
    EntryTable table;
    for (int bad : {0, 17, -1}) {
        EXPECT_THROW(table.entry(bad), std::out_of_range) << bad;
        EXPECT_THROW(table.setCurrentEntryNumber(bad), std::out_of_range) << bad;
        EXPECT_THROW(EntryTable::DefaultDataText(bad), std::out_of_range) << bad;
    }
    // The refused numbers leave the current number at its starting value of 1.
    EXPECT_EQ(table.currentEntryNumber(), 1);
}

TEST(UpdateDataLength, WorksOnTheCurrentEntryOnly)
{
    EntryTable table;
    table.entry(3).setDataText("AA BB CC");
    table.entry(4).setDataText("AA");
    table.setCurrentEntryNumber(3);
    table.UpdateDataLength();
    EXPECT_EQ(table.entry(3).lengthText(), "03");
    // An entry that is never made current keeps an empty length text, not 00.
    EXPECT_EQ(table.entry(4).lengthText(), "");
}

TEST(UpdateDataLength, FollowsTypingDigitByDigit)
{
    EntryTable table;
    table.setCurrentEntryNumber(7);
    // One digit already counts as a byte, and a third digit starts a second. A trailing space adds
    // nothing, and an empty text gives 00.
    const std::pair<const char*, const char*> steps[] = {
        {"1", "01"}, {"12", "01"}, {"123", "02"}, {"123 ", "02"}, {"", "00"},
    };
    for (const auto& [text, length] : steps) {
        table.entry(7).setDataText(text);
        table.UpdateDataLength();
        EXPECT_EQ(table.entry(7).lengthText(), length) << text;
    }
}

// A row that counts how it is used, standing in for the window's controls.
using testing_support::RecordingEntryRow;

TEST(EntryTableBinding, ABoundRowIsTheEntryWithNoCopyBetween)
{
    EntryTable table;
    RecordingEntryRow row;
    table.bindRow(5, row);

    row.entry.dataText = "01 02";  // the user edits the control
    row.entry.includeMark = true;
    row.entry.baudChoice = 7;
    EXPECT_EQ(table.entry(5).dataText(), "01 02");
    EXPECT_TRUE(table.entry(5).includeMark());
    EXPECT_EQ(table.entry(5).baudChoice(), 7);

    table.entry(5).setDataText("FF");  // a load sets the table
    table.setCurrentEntryNumber(5);
    table.UpdateDataLength();
    EXPECT_EQ(row.entry.dataText, "FF");
    EXPECT_EQ(row.entry.lengthText, "01");
    // The log shows that the table pushed the data and then the length to the row, once each.
    EXPECT_EQ(row.log, (std::vector<std::string>{"data FF", "length 01"})) << "one refresh, no copy";
    EXPECT_EQ(table.entry(4).dataText(), "");  // its neighbours are untouched
}

}  // namespace
}  // namespace tavrin
