/*
 * Tests ProgrammingRun, which goes through the 16-entry table in order. For each included entry it
 * either sends a frame and pauses, or refuses the entry, shows a message and ends the run.
 * RunRecorder is both the ByteSink and the RunHost, and it logs every write, pause and message
 * into one list, so tests can check their order as well as their content. RunBench sets up the
 * table as start-up would, so each test only marks the entries it wants sent. The frame bytes the
 * tests check are these: byte 3 is the next-entry flag, byte 4 the IO hint, byte 5 the entry
 * number, byte 6 the baud code, byte 7 the data length, and the data follows a 9-byte header.
 */
#include "core/programming.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Records, in one log, what the run did to the line, the clock and the user.
struct RunRecorder : ByteSink, RunHost {
    // When false, the run makes no writes but still pauses, as
    // ClosedLinkWritesNothingButKeepsEveryPause checks.
    bool connected = true;
    int failOnWrite = 0;  // 1-based index of the write that throws; 0 for none
    // A stop asked of the host: from the start, or while the given write or
    // pause (1-based) is under way; 0 for none.
    bool stopFromStart = false;
    int stopDuringWrite = 0;
    int stopDuringPause = 0;
    std::vector<Bytes> frames;
    std::vector<int> pauses;
    std::vector<std::string> messages;
    std::vector<std::string> log;

    bool Connected() const override { return connected; }
    std::size_t WriteBytes(const Bytes& bytes) override
    {
        // A failing write is never pushed, so frames.size() + 1 is the number of the write under
        // way. For example, failOnWrite = 2 throws after one frame is recorded. The thrown text is
        // what an observer's writeFailed receives.
        if (static_cast<int>(frames.size()) + 1 == failOnWrite) {
            log.push_back("fail");
            throw std::runtime_error("WriteFile function failed (Error: 5)");
        }
        frames.push_back(bytes);
        log.push_back("write");
        // The stop is only flagged here, after the frame is recorded, so the run still makes this
        // frame's pause before it checks again. With stopDuringWrite = 1 the log ends with write
        // and then pause 600.
        if (static_cast<int>(frames.size()) == stopDuringWrite) stopAsked = true;
        return bytes.size();
    }
    void Pause(int ms) override
    {
        pauses.push_back(ms);
        log.push_back("pause " + std::to_string(ms));
        // As with writes, the stop flagged in pause k is first seen before frame k + 1. If no
        // frame follows, the run still ends Completed.
        if (static_cast<int>(pauses.size()) == stopDuringPause) stopAsked = true;
    }
    bool stopRequested() const override { return stopFromStart || stopAsked; }
    void ShowMessage(const std::string& text) override
    {
        messages.push_back(text);
        log.push_back("message");
    }

    // Assigning RunRecorder{} between cases resets this flag together with the logs and triggers.
    bool stopAsked = false;
};

// A table of 16 entries as start-up gives them (default text, refreshed
// length, 9600) and a recorder for the run's line, clock and user.
struct RunBench {
    RunBench()
    {
        // Every entry gets its default text with a refreshed length and the default baud choice,
        // but no include mark. A test therefore sends only what it includes.
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
            setData(n, EntryTable::DefaultDataText(n));
            table.entry(n).setBaudChoice(kDefaultBaudChoice);
        }
    }
    // UpdateDataLength works on the current entry, so the entry must be made current first.
    // Without the refresh the length text goes stale and the run refuses the entry.
    void setData(int n, const std::string& text)
    {
        table.entry(n).setDataText(text);
        table.setCurrentEntryNumber(n);
        table.UpdateDataLength();
    }
    void include(std::initializer_list<int> entries)
    {
        for (int n : entries) table.entry(n).setIncludeMark(true);
    }
    RunOutcome run(const char* hint = "01", RunObserver* observer = nullptr)
    {
        // rec is passed twice, as the line and as the host, so writes and pauses land in one log.
        return ProgrammingRun(table, hint, kDefaultInterFrameDelay, rec, rec, observer);
    }

    EntryTable table;
    RunRecorder rec;
};

class ProgrammingRunTest : public testing::Test, public RunBench {};

TEST_F(ProgrammingRunTest, FrameOfTheWorkedExample)
{
    include({1, 2});
    // The text form of entry 1's frame, with true meaning an included entry follows. Byte 7 is 0B,
    // or 11, which matches 20 bytes in all minus the 9-byte header.
    EXPECT_EQ(ProgrammingFrameText("01", 1, table.entry(1), true),
              "3B 00 07 01 0101 030B 0D 3A 00 08 00 03 03 03 0D 31 56 31");
    run("01");
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[0], (Bytes{0x3B, 0x00, 0x07, 0x01, 0x01, 0x01, 0x03, 0x0B, 0x0D, 0x3A,
                                    0x00, 0x08, 0x00, 0x03, 0x03, 0x03, 0x0D, 0x31, 0x56, 0x31}));
    // Entry 2 is the last included entry, so its flag byte is 0 and byte 5 carries its number, 2.
    EXPECT_EQ(rec.frames[1][3], 0x00) << "entry 2 is followed by no included entry";
    EXPECT_EQ(rec.frames[1][5], 0x02);
}

TEST_F(ProgrammingRunTest, LastEntryOfTheLastIoAt115200)
{
    // Choice 7 gives code 6 in byte 6. The hint "20" lands in byte 4 as 0x20 and the entry number
    // 16 as 0x10. Entry 16's default data is 12 bytes (0x0C), for 21 bytes in all.
    table.entry(16).setBaudChoice(7);
    include({16});
    run("20");
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0], (Bytes{0x3B, 0x00, 0x07, 0x00, 0x20, 0x10, 0x06, 0x0C, 0x0D, 0x3A, 0x00,
                                    0x08, 0x00, 0x03, 0x03, 0x04, 0x0D, 0x31, 0x56, 0x31, 0x36}));
    // A pause follows even the last frame.
    EXPECT_EQ(rec.pauses, std::vector<int>{600});
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(ProgrammingRunTest, ShortEntryAt1200)
{
    // Three bytes of data give 0x03 in byte 7 and a 12-byte frame. Baud choice 1 gives code 0.
    setData(2, "AA BB CC");
    table.entry(2).setBaudChoice(1);
    include({2});
    run("0A");
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0], (Bytes{0x3B, 0x00, 0x07, 0x00, 0x0A, 0x02, 0x00, 0x03, 0x0D, 0xAA, 0xBB, 0xCC}));
}

TEST_F(ProgrammingRunTest, MoreFlagLooksOnlyAtTheNextEntry)
{
    struct Case {
        std::initializer_list<int> included;
        std::vector<std::pair<int, int>> entryAndFlag;
    };
    // Each case lists the included entries and, for each frame sent, its entry and flag. In {3, 5}
    // entry 3's flag is 0 because entry 4 is not included, which shows the flag looks only at
    // entry n + 1.
    const Case cases[] = {
        {{16}, {{16, 0}}},
        {{1, 2}, {{1, 1}, {2, 0}}},
        {{3, 5}, {{3, 0}, {5, 0}}},
        {{15, 16}, {{15, 1}, {16, 0}}},
        {{1, 2, 3, 5, 6}, {{1, 1}, {2, 1}, {3, 0}, {5, 1}, {6, 0}}},
    };
    for (const Case& c : cases) {
        // The table and the recorder persist across cases, so marks and logs must be cleared
        // before each one.
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) table.entry(n).setIncludeMark(false);
        include(c.included);
        rec = RunRecorder{};
        run();
        ASSERT_EQ(rec.frames.size(), c.entryAndFlag.size());
        for (std::size_t i = 0; i < c.entryAndFlag.size(); ++i) {
            EXPECT_EQ(rec.frames[i][5], c.entryAndFlag[i].first);
            EXPECT_EQ(rec.frames[i][3], c.entryAndFlag[i].second) << "entry " << c.entryAndFlag[i].first;
        }
    }
}

TEST_F(ProgrammingRunTest, EveryBaudChoiceGivesItsCode)
{
    include({1});
    for (int choice = 1; choice <= 7; ++choice) {
        table.entry(1).setBaudChoice(choice);
        rec = RunRecorder{};
        run();
        ASSERT_EQ(rec.frames.size(), 1u);
        // The code is the choice minus one: choice 1 sends 0 and choice 7 sends 6.
        EXPECT_EQ(rec.frames[0][6], choice - 1);
    }
}

TEST_F(ProgrammingRunTest, NothingIncludedSendsAndShowsNothing)
{
    run();
    // An empty log means no write, no pause and no message at all.
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(ProgrammingRunTest, DataIsSentUnchangedEvenUnpaired)
{
    // Data with no spaces and in lower case still becomes the bytes 3B 00 07, and its length is
    // refreshed to 3.
    setData(1, "3b0007");  // unbroken pairs in lower case
    include({1});
    run();
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0], (Bytes{0x3B, 0x00, 0x07, 0x00, 0x01, 0x01, 0x03, 0x03, 0x0D, 0x3B, 0x00, 0x07}));
}

TEST_F(ProgrammingRunTest, AllSixteenFramesAndPausesInOrder)
{
    for (int n = 1; n <= 16; ++n) include({n});
    run("14");
    ASSERT_EQ(rec.frames.size(), 16u);
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(rec.frames[n - 1][4], 0x14);
        EXPECT_EQ(rec.frames[n - 1][5], n);
        EXPECT_EQ(rec.frames[n - 1][3], n < 16 ? 1 : 0);
        // The default data is 11 bytes for entries 1 to 9 and 12 bytes from 10 on, so entry 10's
        // frame is 21 bytes.
        EXPECT_EQ(rec.frames[n - 1].size(), 9u + (n <= 9 ? 11u : 12u));
    }
    // The 32 log lines must strictly alternate write and pause, with no message.
    for (std::size_t i = 0; i < rec.log.size(); ++i) EXPECT_EQ(rec.log[i], i % 2 == 0 ? "write" : "pause 600") << i;
}

struct RefusalCase {
    const char* name;
    int baudChoice;
    const char* data;
    const char* message;  // nullptr: the malformed-entry message of the entry
};

// This lets gtest print a case by its name.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public ProgrammingRunTest, public testing::WithParamInterface<RefusalCase> {};

// Entry 1 is ready; entry 2 holds the case; entry 3 would be sent after it.
TEST_P(RefusalTest, EndsTheRunAfterWhatWasSentBefore)
{
    const RefusalCase& c = GetParam();
    setData(2, c.data);
    table.entry(2).setBaudChoice(c.baudChoice);
    include({1, 2, 3});
    run();
    // Entry 1 has already been sent and paused, and the refusal of entry 2 keeps entry 3 from
    // being sent.
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0][5], 1);
    // The flag depends on the include mark, not on whether the next entry is valid.
    EXPECT_EQ(rec.frames[0][3], 1) << "entry 1 still announces entry 2";
    EXPECT_EQ(rec.log, (std::vector<std::string>{"write", "pause 600", "message"}));
    EXPECT_EQ(rec.messages[0], c.message ? std::string(c.message) : MalformedEntryMessage(2));
}

// The first four cases (baud 0 or -1, data empty or only spaces) expect the empty-entry message;
// the rest expect entry 2's malformed-entry message.
INSTANTIATE_TEST_SUITE_P(Entries, RefusalTest,
                         testing::Values(RefusalCase{"NoBaudRateChosen", 0, "AA", kEmptyEntryMessage},
                                         RefusalCase{"NothingSelected", -1, "AA", kEmptyEntryMessage},
                                         RefusalCase{"EmptyData", 4, "", kEmptyEntryMessage},
                                         RefusalCase{"OnlySpaces", 4, "   ", kEmptyEntryMessage},
                                         RefusalCase{"LoneDigits", 4, "1 2 3", nullptr},
                                         RefusalCase{"NoHexDigits", 4, "xyz", nullptr},
                                         RefusalCase{"SpacedNibbles", 4, "A B C D", nullptr},
                                         RefusalCase{"LineBreak", 4, "AA\nBB", nullptr}),
                         [](const testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST_F(ProgrammingRunTest, FirstEntryWithoutBaudSendsNothingAtAll)
{
    table.entry(1).setBaudChoice(0);
    include({1, 2});
    run();
    // The refusal comes before any write, so nothing precedes the message, not even a pause.
    EXPECT_EQ(rec.log, std::vector<std::string>{"message"});
    EXPECT_EQ(rec.messages[0], kEmptyEntryMessage);
}

TEST_F(ProgrammingRunTest, CountAboveTheLengthByteIsRefusedAsTooLong)
{
    const struct {
        int bytes;
        bool sent;
    } cases[] = {{255, true}, {256, false}, {10923, false}};  // length texts "FF", "00", "AB"
    include({1});
    for (const auto& c : cases) {
        std::string data = "5A";
        // This builds c.bytes copies of "5A" separated by spaces: 255 gives 255 bytes of data.
        for (int i = 1; i < c.bytes; ++i) data += " 5A";
        setData(1, data);
        rec = RunRecorder{};
        run();
        if (c.sent) {
            ASSERT_EQ(rec.frames.size(), 1u) << c.bytes;
            EXPECT_EQ(rec.frames[0][7], 0xFF);
            // The largest frame accepted is the header plus 255 bytes, which is 264 bytes.
            EXPECT_EQ(rec.frames[0].size(), 9u + 255u);
            EXPECT_TRUE(rec.messages.empty());
        } else {
            EXPECT_TRUE(rec.frames.empty()) << c.bytes;
            EXPECT_EQ(rec.messages, std::vector<std::string>{tooLongEntryMessage(1)}) << c.bytes;
        }
    }
    // Messages are compared word for word, with the entry number set into the text.
    EXPECT_EQ(tooLongEntryMessage(7), "数据7过长，超过255字节，请检查后再设置！");
    EXPECT_EQ(MalformedEntryMessage(1), "数据1格式有误，字节数与长度不符，请检查后再设置！");
}

TEST_F(ProgrammingRunTest, StaleLengthTextIsRefusedRatherThanSent)
{
    table.entry(1).setDataText("AA BB");  // no refresh: the length text says 11 bytes
    include({1});
    run();
    EXPECT_TRUE(rec.frames.empty());
    // A length text that differs from the data's byte count is refused as malformed rather than
    // recomputed.
    EXPECT_EQ(rec.messages, std::vector<std::string>{MalformedEntryMessage(1)});
}

TEST_F(ProgrammingRunTest, ClosedLinkWritesNothingButKeepsEveryPause)
{
    rec.connected = false;
    include({1, 2, 3});
    run();
    EXPECT_TRUE(rec.frames.empty());
    // There is one pause per included entry even offline, so the run's timing stays the same.
    EXPECT_EQ(rec.pauses, (std::vector<int>{600, 600, 600}));
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(ProgrammingRunTest, TheDelayIsTheOneGiven)
{
    include({1, 2});
    // ProgrammingRun is called directly to pass 800 and no observer.
    ProgrammingRun(table, "01", 800, rec, rec);
    EXPECT_EQ(rec.pauses, (std::vector<int>{800, 800}));
}

TEST_F(ProgrammingRunTest, WriteFailureEndsTheRunAndReachesTheCaller)
{
    rec.failOnWrite = 2;
    include({1, 2, 3});
    // The write error is not caught by the run: it reaches the caller, with no pause after it and
    // no message box.
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"write", "pause 600", "fail"}));
}

// A stop asked of the host while the run is anywhere but in a pause (a write,
// the record of a frame, before the first frame) is heeded before the next
// frame all the same; one asked after the last frame leaves the run complete.
TEST(ProgrammingRunStop, AStopIsHeededBeforeTheNextFrameWhereverItWasAsked)
{
    struct Case {
        const char* name;
        // This sets the stop trigger on the recorder before the run.
        std::function<void(RunRecorder&)> ask;
        std::vector<std::string> log;
        RunOutcome outcome;
    };
    const std::string pause = "pause 600";
    const std::vector<Case> cases = {
        {"never", [](RunRecorder&) {}, {"write", pause, "write", pause, "write", pause}, RunOutcome::Completed},
        {"before the run", [](RunRecorder& r) { r.stopFromStart = true; }, {}, RunOutcome::Stopped},
        {"during write 1", [](RunRecorder& r) { r.stopDuringWrite = 1; }, {"write", pause}, RunOutcome::Stopped},
        {"during pause 2",
         [](RunRecorder& r) { r.stopDuringPause = 2; },
         {"write", pause, "write", pause},
         RunOutcome::Stopped},
        {"during the last pause",
         [](RunRecorder& r) { r.stopDuringPause = 3; },
         {"write", pause, "write", pause, "write", pause},
         RunOutcome::Completed},
    };
    // A fresh bench for each case keeps one case's triggers and logs out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunBench bench;
        bench.include({1, 2, 3});
        c.ask(bench.rec);
        EXPECT_EQ(bench.run(), c.outcome);
        EXPECT_EQ(bench.rec.log, c.log);
    }
}

TEST(ProgrammingRunStop, AStopComesBeforeTheRefusalOfTheNextEntry)
{
    RunBench bench;
    bench.include({1, 2});
    bench.table.entry(2).setBaudChoice(0);
    // Entry 2 has no baud, so the run ends Refused. With a stop asked during write 1 it ends
    // Stopped instead, and no message is shown.
    EXPECT_EQ(bench.run(), RunOutcome::Refused);
    RunBench stopped;
    stopped.include({1, 2});
    stopped.table.entry(2).setBaudChoice(0);
    stopped.rec.stopDuringWrite = 1;
    EXPECT_EQ(stopped.run(), RunOutcome::Stopped);
    EXPECT_EQ(stopped.rec.log, (std::vector<std::string>{"write", "pause 600"}));
}

TEST_F(ProgrammingRunTest, TheRunNeverChangesTheTable)
{
    include({1, 3});
    // Entry 2 is not included, so its missing baud never refuses the run.
    table.entry(2).setBaudChoice(0);
    std::vector<DataEntry> before;
    // Four fields of every entry are compared before and after the run, which only reads the
    // table.
    for (int n = 1; n <= 16; ++n) before.push_back(table.entry(n).record());
    run();
    for (int n = 1; n <= 16; ++n) {
        const DataEntry after = table.entry(n).record();
        EXPECT_EQ(after.dataText, before[n - 1].dataText);
        EXPECT_EQ(after.lengthText, before[n - 1].lengthText);
        EXPECT_EQ(after.baudChoice, before[n - 1].baudChoice);
        EXPECT_EQ(after.includeMark, before[n - 1].includeMark);
    }
}

// Hears the run's events into the recorder's log, so that their order
// against the writes, pauses and messages shows.
struct EventLog : RunObserver {
    explicit EventLog(RunRecorder& recorder) : rec(recorder) {}
    void frameSent(int n, const Bytes& frame, bool onLine) override
    {
        // Each logged line reads "sent n", then " offline" if the link was closed, then the
        // frame's size.
        rec.log.push_back("sent " + std::to_string(n) + (onLine ? "" : " offline") + " " +
                          std::to_string(frame.size()));
    }
    void entryRefused(int n, const std::string& message) override
    {
        rec.log.push_back("refused " + std::to_string(n) + " " + message);
    }
    void writeFailed(int n, const Bytes& frame, const std::string& error) override
    {
        rec.log.push_back("failed " + std::to_string(n) + " " + std::to_string(frame.size()) + " " + error);
    }
    // This holds a reference, so an EventLog must not outlive its recorder.
    RunRecorder& rec;
};

TEST(ProgrammingRunObserver, HearsEachOutcomeBeforeThePauseOrTheBox)
{
    struct Case {
        const char* name;
        std::function<void(RunBench&)> arrange;
        std::vector<std::string> log;
    };
    const std::string sent1 = "sent 1 20";  // entry 1's frame: 9 + 11 bytes
    const std::vector<Case> cases = {
        {"sent", [](RunBench& t) { t.include({1}); }, {"write", sent1, "pause 600"}},
        {"refused",
         [](RunBench& t) {
             t.include({1, 2});
             t.table.entry(2).setBaudChoice(0);
         },
         // The record hears the message with its gloss; the box shows the message alone.
         {"write", sent1, "pause 600", std::string("refused 2 ") + kEmptyEntryMessage + " (no baud rate chosen)",
          "message"}},
        {"write failed",
         [](RunBench& t) {
             t.include({1, 2});
             t.rec.failOnWrite = 1;
         },
         {"fail", "failed 1 20 WriteFile function failed (Error: 5)"}},
        {"link closed",
         [](RunBench& t) {
             t.include({1});
             t.rec.connected = false;
         },
         {"sent 1 offline 20", "pause 600"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunBench fresh;
        c.arrange(fresh);
        EventLog events(fresh.rec);
        // Only the write-failure case throws; it is caught so that its log can still be compared.
        try {
            fresh.run("01", &events);
        } catch (const std::runtime_error&) {}
        EXPECT_EQ(fresh.rec.log, c.log);
    }
}

// A line that gives a frame up because the run is being stopped (a write
// held back when tavrin-program is stopped): the frame counts as a failed
// write with its own text, and the run ends stopped, without a pause or a
// further frame.
TEST(ProgrammingRunStop, AFrameTheLineGivesUpEndsTheRunStopped)
{
    struct GivingUpLine : RunRecorder {
        std::size_t WriteBytes(const Bytes& bytes) override
        {
            // The base call records and logs the frame. The second write then reports 0 bytes
            // written, fewer than the frame holds.
            RunRecorder::WriteBytes(bytes);
            return frames.size() == 2 ? 0 : bytes.size();
        }
    };
    struct Heard : RunObserver {
        void frameSent(int n, const Bytes&, bool) override { events.push_back("sent " + std::to_string(n)); }
        void writeFailed(int n, const Bytes& frame, const std::string& error) override
        {
            events.push_back("failed " + std::to_string(n) + " " + std::to_string(frame.size()) + " " + error);
        }
        std::vector<std::string> events;
    };
    RunBench bench;
    bench.include({1, 2, 3});
    GivingUpLine line;
    Heard heard;
    EXPECT_EQ(ProgrammingRun(bench.table, "01", kDefaultInterFrameDelay, line, line, &heard), RunOutcome::Stopped);
    // No pause follows the frame that was given up, and entry 3 is never written.
    EXPECT_EQ(line.log, (std::vector<std::string>{"write", "pause 600", "write"}));
    EXPECT_EQ(heard.events,
              (std::vector<std::string>{"sent 1", "failed 2 20 stopped before the frame was written in full"}));
}

TEST(IoHint, IsTheIoNumberAsTwoUpperCaseHexDigits)
{
    EXPECT_EQ(ioHintOf(1), "01");
    EXPECT_EQ(ioHintOf(10), "0A");
    EXPECT_EQ(ioHintOf(20), "14");
    // Two upper-case hex digits: 10 gives "0A" and kIoCount gives "20".
    EXPECT_EQ(ioHintOf(kIoCount), "20");
}

TEST(SendHexStr, WritesOnlyWhenConnected)
{
    RunRecorder rec;
    // The spaced hex text is written as four bytes. Once disconnected, SendHexStr writes nothing,
    // so the frame count stays at one.
    SendHexStr(rec, "00 11 13 FF");
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0], (Bytes{0x00, 0x11, 0x13, 0xFF}));
    rec.connected = false;
    SendHexStr(rec, "00");
    EXPECT_EQ(rec.frames.size(), 1u);
}

}  // namespace
}  // namespace tavrin
