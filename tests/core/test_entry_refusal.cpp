// The refusal of an included entry: which reason each kind of entry gives,
// the system's own message for it, and the English gloss that terminals and
// the record of runs show beside the message.

#include "core/entry_refusal.h"
#include "core/hex_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrin {
namespace {

// Builds an included entry whose length text is the one the window would compute, so only the data
// and the baud choice decide whether it is refused.
DataEntry entryOf(std::string data, int baudChoice)
{
    DataEntry entry;
    // The length is taken before the data is moved into the entry, while the parameter still holds
    // the text.
    entry.lengthText = lengthTextOf(data);
    entry.dataText = std::move(data);
    entry.baudChoice = baudChoice;
    entry.includeMark = true;
    return entry;
}

// Joins count copies of the pair with single spaces, so repeated("5A", 255) counts 255 bytes; a
// count of 1 or less gives the pair alone.
std::string repeated(const std::string& pair, int count)
{
    std::string text = pair;
    for (int i = 1; i < count; ++i) text += " " + pair;
    return text;
}

// Every case is judged as entry 3. Baud choices 0, -1 and 8 are refused while 4 and 7 pass. An
// entry with neither a rate nor data is refused for its rate, so the rate is checked first.
TEST(EntryRefusal, EachKindOfEntryWithItsMessageAndGloss)
{
    const struct {
        const char* name;
        DataEntry entry;
        std::optional<std::string> glossed;  // nullopt: it can be sent
    } cases[] = {
        {"ready", entryOf("AA BB", 4), std::nullopt},
        {"255 bytes", entryOf(repeated("5A", 255), 7), std::nullopt},
        {"non-hex characters that pair up are sent", entryOf("3A 0X", 4), std::nullopt},
        {"no baud rate chosen", entryOf("AA", 0), std::string(kEmptyEntryMessage) + " (no baud rate chosen)"},
        {"nothing selected", entryOf("AA", -1), std::string(kEmptyEntryMessage) + " (no baud rate chosen)"},
        {"a choice past the list", entryOf("AA", 8), std::string(kEmptyEntryMessage) + " (no baud rate chosen)"},
        {"neither rate nor data", entryOf("", 0), std::string(kEmptyEntryMessage) + " (no baud rate chosen)"},
        {"empty data", entryOf("", 4), std::string(kEmptyEntryMessage) + " (no data)"},
        {"spaces only", entryOf("   ", 4), std::string(kEmptyEntryMessage) + " (no data)"},
        {"256 bytes", entryOf(repeated("5A", 256), 4),
         "数据3过长，超过255字节，请检查后再设置！ (data over 255 bytes)"},
        {"lone digits", entryOf("1 2 3", 4),
         "数据3格式有误，字节数与长度不符，请检查后再设置！ (the byte count disagrees with the data)"},
        {"no hex digit", entryOf("xyz", 4),
         "数据3格式有误，字节数与长度不符，请检查后再设置！ (the byte count disagrees with the data)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Refusal> refusal = entryRefusal(3, c.entry);
        ASSERT_EQ(refusal.has_value(), c.glossed.has_value());
        // The string form must agree with the optional form, giving an empty string when the entry
        // can be sent.
        EXPECT_EQ(EntryRefusal(3, c.entry), refusal ? refusal->message : "");
        if (!refusal) continue;
        EXPECT_EQ(refusal->glossed(), *c.glossed);
        // rfind from position 0 only tests that the glossed text begins with the message.
        EXPECT_EQ(c.glossed->rfind(refusal->message, 0), 0u) << "the message, then its gloss";
    }
}

// Data AA BB counts 2 bytes while the stale length says 0B, so entry 1 is refused with its
// malformed message.
TEST(EntryRefusal, AStaleLengthTextDisagreesWithTheData)
{
    DataEntry entry = entryOf("AA BB", 4);
    entry.lengthText = "0B";
    const std::optional<Refusal> refusal = entryRefusal(1, entry);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, RefusalReason::CountDisagrees);
    EXPECT_EQ(refusal->message, MalformedEntryMessage(1));
}

TEST(EntryRefusal, EveryReasonHasAGloss)
{
    for (const RefusalReason reason :
         {RefusalReason::NoBaudRate, RefusalReason::NoData, RefusalReason::TooLong, RefusalReason::CountDisagrees}) {
        const std::string_view gloss = refusalGloss(reason);
        EXPECT_FALSE(gloss.empty());
        EXPECT_EQ(gloss.find_first_of("()"), std::string_view::npos) << gloss;
    }
}

}  // namespace
}  // namespace tavrin
