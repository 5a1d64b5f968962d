/*
 * Tests how IniDocument reads and writes preset text. Each case builds a document from a byte
 * string, then either looks up one value or sets one value and compares bytes() with the exact
 * text expected. The read cases come in two sets: "Forms", where the key must be found with the
 * given value, and "Missing", where the lookup must find nothing. The golden tests apply several
 * changes to one mixed file, read the result back, and check that a document that was never
 * changed gives back its bytes unchanged.
 */
#include "presets/ini_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavrin {
namespace {

using namespace std::string_literals;  // for cases that hold a NUL byte

// A missing key (expected is nullopt) and a key with an empty value (expected is "") are different
// results, and the test tells them apart.
struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;
};

// Makes gtest print the case's name instead of its bytes, which can hold CR, NUL or bytes of a
// byte order mark.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniDocumentRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniDocumentRead, FindsTheValueAsTheFileMeansIt)
{
    const ReadCase& c = GetParam();
    const IniDocument document(c.file);
    const auto value = document.value(c.section, c.key);
    // Asserted first so the test stops before dereferencing expected when it is nullopt and a
    // value was found anyway.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
        // Both sides are compared as std::string, so a NUL byte inside the value
        // (NulByteInTheValue) counts toward the length and is not treated as the end.
        EXPECT_EQ(std::string(*value), *c.expected);
    }
}

// Names match without regard to letter case, and blanks and tabs around names and the value are
// dropped. The blank inside the value is kept, so " AA BB \t" reads as "AA BB". When a key or a
// section appears twice, the first one wins. A CR with no LF after it is part of the line, not a
// line end.
INSTANTIATE_TEST_SUITE_P(
    Forms, IniDocumentRead,
    ::testing::Values(
        ReadCase{"CrLf", "[IO5]\r\nData1=AA\r\n", "IO5", "Data1", "AA"},
        ReadCase{"LfOnly", "[IO5]\nData1=AA\n", "IO5", "Data1", "AA"},
        ReadCase{"LastLineWithoutEnd", "[IO5]\r\nData1=AA", "IO5", "Data1", "AA"},
        ReadCase{"LetterCaseOfNames", "[io5]\r\nDATA1=AA\r\n", "IO5", "data1", "AA"},
        ReadCase{"BlanksAroundNamesAndValue", " [ IO5 ] \r\n \t Data1 \t=  AA BB \t\r\n", "IO5", "Data1", "AA BB"},
        ReadCase{"EmptyValue", "[IO5]\r\nData1=\r\n", "IO5", "Data1", ""},
        ReadCase{"BlankValue", "[IO5]\r\nData1=  \t \r\n", "IO5", "Data1", ""},
        ReadCase{"EqualsInsideTheValue", "[IO5]\r\nData1=a=b\r\n", "IO5", "Data1", "a=b"},
        ReadCase{"HeaderWithTextAfterIt", "[IO5] ; note\r\nData1=AA\r\n", "IO5", "Data1", "AA"},
        ReadCase{"LoneCrStaysInTheLine", "[IO5]\r\nData1=A\rB\r\n", "IO5", "Data1", "A\rB"},
        ReadCase{"NulByteInTheValue", "[IO5]\r\nData1=A\0B\r\n"s, "IO5", "Data1", "A\0B"s},
        ReadCase{"FirstOfTwoKeys", "[IO5]\r\nData1=first\r\nData1=second\r\n", "IO5", "Data1", "first"},
        ReadCase{"FirstOfTwoSections", "[IO5]\r\nData1=first\r\n[IO5]\r\nData1=second\r\n", "IO5", "Data1", "first"},
        // As an editor saves it: the mark is no part of the first header.
        ReadCase{"Utf8ByteOrderMarkBeforeTheFirstHeader", "\xEF\xBB\xBF[IO-1]\r\nData1=AA\r\n", "IO-1", "Data1", "AA"},
        ReadCase{"Utf8ByteOrderMarkBeforeAKeyLine", "\xEF\xBB\xBF\r\n[IO5]\r\nData1=AA\r\n", "IO5", "Data1", "AA"}));

// OnlyInALaterDuplicateSection shows that a second [IO5] is never searched, even for a key the
// first one lacks. LongerKeyName and LongerSectionName show that a name must match in full, not as
// a prefix. Only ASCII letters fold, so É and é stay different names.
INSTANTIATE_TEST_SUITE_P(
    Missing, IniDocumentRead,
    ::testing::Values(ReadCase{"EmptyFile", "", "IO5", "Data1", std::nullopt},
                      ReadCase{"CommentLine", "[IO5]\r\n;Data1=AA\r\n", "IO5", "Data1", std::nullopt},
                      ReadCase{"IndentedComment", "[IO5]\r\n  ; Data1=AA\r\n", "IO5", "Data1", std::nullopt},
                      ReadCase{"BeforeAnySection", "Data1=AA\r\n[IO5]\r\n", "IO5", "Data1", std::nullopt},
                      ReadCase{"InTheNextSection", "[IO5]\r\n[IO6]\r\nData1=AA\r\n", "IO5", "Data1", std::nullopt},
                      ReadCase{"InAnotherSection", "[IO7]\r\nData1=AA\r\n", "IO5", "Data1", std::nullopt},
                      ReadCase{"OnlyInALaterDuplicateSection", "[IO5]\r\nData1=a\r\n[IO5]\r\nData2=b\r\n", "IO5",
                               "Data2", std::nullopt},
                      ReadCase{"UnclosedHeader", "[IO5\r\nData1=AA\r\n", "IO5", "Data1", std::nullopt},
                      ReadCase{"LongerKeyName", "[IO5]\r\nData10=AA\r\n", "IO5", "Data1", std::nullopt},
                      ReadCase{"LongerSectionName", "[IO-10]\r\nData1=AA\r\n", "IO-1", "Data1", std::nullopt},
                      ReadCase{"LineWithoutEquals", "[IO5]\r\nData1\r\n", "IO5", "Data1", std::nullopt},
                      // Only the file's first bytes can be its mark.
                      ReadCase{"Utf8ByteOrderMarkInsideTheFile", "[IO5]\r\n\xEF\xBB\xBF[IO6]\r\nData1=AA\r\n", "IO6",
                               "Data1", std::nullopt},
                      ReadCase{"UTF16ByteOrderMarkIsNoUtf8One", "\xFF\xFE[IO5]\r\nData1=AA\r\n", "IO5", "Data1",
                               std::nullopt},
                      ReadCase{"NonAsciiLettersDoNotFold", "[\xC3\x89]\r\nk=v\r\n", "\xC3\xA9", "k", std::nullopt}));

// The text after is the whole file, byte for byte, after one setValue call on the text before.
struct WriteCase {
    const char* name;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniDocumentWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniDocumentWrite, ChangesOnlyWhatItMust)
{
    const WriteCase& c = GetParam();
    IniDocument document(c.before);
    document.setValue(c.section, c.key, c.value);
    EXPECT_EQ(document.bytes(), c.after);
}

// Every line the write adds ends in CR LF, even in a file that uses LF alone. A last line with no
// end first gets one, as in "[IO7]\nData1=77" followed by "\r\n". Rewriting a key keeps its
// spelling, its indent, the blank before '=' and its own line end, and drops only the old value.
// Each CR and each LF in a value becomes one space, so "A\r\nB" becomes "A  B".
INSTANTIATE_TEST_SUITE_P(
    Cases, IniDocumentWrite,
    ::testing::Values(
        WriteCase{"NewFile", "", "IO-1", "Data1", "AA", "[IO-1]\r\nData1=AA\r\n"},
        WriteCase{"NewSectionAfterLastLineWithoutEnd", "[IO7]\nData1=77", "IO5", "Data1", "AA",
                  "[IO7]\nData1=77\r\n[IO5]\r\nData1=AA\r\n"},
        WriteCase{"NewKeyInSectionWithoutKeys", "[IO5]\r\n\r\n[IO6]\r\n", "IO5", "Data1", "AA",
                  "[IO5]\r\nData1=AA\r\n\r\n[IO6]\r\n"},
        WriteCase{"NewKeyAfterHeaderWithoutEnd", "[IO5]", "IO5", "Data1", "AA", "[IO5]\r\nData1=AA\r\n"},
        WriteCase{"RewriteKeepsNameSpellingAndLineEnd", "[io5]\n  data1 = old  \n", "IO5", "Data1", "AA",
                  "[io5]\n  data1 =AA\n"},
        WriteCase{"RewriteOfLastLineWithoutEnd", "[IO5]\r\nData1=old", "IO5", "Data1", "AA", "[IO5]\r\nData1=AA"},
        WriteCase{"RewritesTheFirstOfTwoKeys", "[IO5]\r\nData1=a\r\nData1=b\r\n", "IO5", "Data1", "AA",
                  "[IO5]\r\nData1=AA\r\nData1=b\r\n"},
        WriteCase{"EmptyValueKeepsTheKey", "[IO5]\r\nData1=AA\r\n", "IO5", "Data1", "", "[IO5]\r\nData1=\r\n"},
        WriteCase{"LineBreaksBecomeSpaces", "", "IO5", "Data1", "A\r\nB\nC\rD", "[IO5]\r\nData1=A  B C D\r\n"},
        WriteCase{"Utf8BytesKept", "", "IO5", "Data1", "AA \xE4\xB8\xAD", "[IO5]\r\nData1=AA \xE4\xB8\xAD\r\n"},
        // The mark stays in front, once, whatever the change.
        WriteCase{"ByteOrderMarkKeptOnARewrite", "\xEF\xBB\xBF[IO-1]\r\nData1=old\r\n", "IO-1", "Data1", "AA",
                  "\xEF\xBB\xBF[IO-1]\r\nData1=AA\r\n"},
        WriteCase{"ByteOrderMarkKeptOnANewKeyInTheFirstSection", "\xEF\xBB\xBF[IO-1]\r\n", "IO-1", "Data1", "AA",
                  "\xEF\xBB\xBF[IO-1]\r\nData1=AA\r\n"},
        WriteCase{"ByteOrderMarkKeptOnANewSection", "\xEF\xBB\xBF[IO-1]\r\nData1=AA\r\n", "IO5", "Data1", "BB",
                  "\xEF\xBB\xBF[IO-1]\r\nData1=AA\r\n[IO5]\r\nData1=BB\r\n"},
        WriteCase{"FileOfTheMarkAlone", "\xEF\xBB\xBF", "IO5", "Data1", "AA", "\xEF\xBB\xBF[IO5]\r\nData1=AA\r\n"}));

// Comments, odd lines, LF-only lines, a key before any section, a foreign
// section and a last line without an end, around four kinds of change.
TEST(IniDocumentGolden, EveryOtherByteIsKept)
{
    // Holds a key before any section, a non-preset section, a line without '=', comments, mixed
    // line ends and a last line with no end.
    IniDocument document("; Tavrin presets\r\n"
                         "top=before any section\r\n"
                         "\r\n"
                         "[Other]\n"
                         "Name = kept\n"
                         "odd line without equals\n"
                         "[IO5]\r\n"
                         "  data1 = OLD  \r\n"
                         "; comment inside\r\n"
                         "DataCHK1=1\n"
                         "\r\n"
                         "; trailing comment of IO5\r\n"
                         "[io7]\r\n"
                         "Data1=77");

    document.setValue("IO5", "Data1", "AA BB");
    // IO5 has no DataCBX1, so it is inserted after the section's last key line (DataCHK1) and
    // before the blank line and the trailing comment that end IO5.
    document.setValue("IO5", "DataCBX1", "4");
    // Found as [io7] despite the letter case. Because io7 ends on a line with no end, that line
    // gets CR LF before Data2 is added.
    document.setValue("IO7", "Data2", "");
    // IO9 does not exist, so it is added as a new section at the end of the file.
    document.setValue("IO9", "Data1", "x\r\ny");
    // Matches "Name = kept" in [Other], keeping the spelling "Name" and the LF ending.
    document.setValue("Other", "name", "new");

    EXPECT_EQ(document.bytes(), "; Tavrin presets\r\n"
                                "top=before any section\r\n"
                                "\r\n"
                                "[Other]\n"
                                "Name =new\n"
                                "odd line without equals\n"
                                "[IO5]\r\n"
                                "  data1 =AA BB\r\n"
                                "; comment inside\r\n"
                                "DataCHK1=1\n"
                                "DataCBX1=4\r\n"
                                "\r\n"
                                "; trailing comment of IO5\r\n"
                                "[io7]\r\n"
                                "Data1=77\r\n"
                                "Data2=\r\n"
                                "[IO9]\r\n"
                                "Data1=x  y\r\n");

    // Reads the written bytes back. "top" lies before any header and belongs to no section, so
    // [Other] does not yield it.
    const IniDocument reread(document.bytes());
    EXPECT_EQ(reread.value("io5", "DATA1"), "AA BB");
    EXPECT_EQ(reread.value("IO5", "DataCHK1"), "1");
    EXPECT_EQ(reread.value("IO5", "DataCBX1"), "4");
    EXPECT_EQ(reread.value("IO7", "Data1"), "77");
    EXPECT_EQ(reread.value("IO7", "Data2"), "");
    EXPECT_EQ(reread.value("IO9", "Data1"), "x  y");
    EXPECT_EQ(reread.value("Other", "Name"), "new");
    EXPECT_EQ(reread.value("Other", "top"), std::nullopt);
}

TEST(IniDocumentGolden, UnchangedDocumentGivesBackItsBytes)
{
    // These cover a lone CR, a mark written twice, a mark cut short ("\xEF\xBB"), and a mark alone
    // with or without a line after it. With no setValue call, bytes() must return each one
    // exactly.
    for (const std::string bytes : {"\n\r\n[a]\r\r\nk=v\n;x\n\n[b]  \t\nodd\r", "\xEF\xBB\xBF",
                                    "\xEF\xBB\xBF\xEF\xBB\xBF[a]", "\xEF\xBB", "\xEF\xBB\xBF\n"})
        EXPECT_EQ(IniDocument(bytes).bytes(), bytes);
}

}  // namespace
}  // namespace tavrin
