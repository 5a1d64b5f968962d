// The virtual controller's decoder: byte streams as the controller's end of
// the line receives them, each with the frames and the reports it must give,
// times included; the line's settings and the marks of line errors; and the
// memory that the frames leave, written as Save.ini and read back by the
// window's own preset reader.

#include "controller/controller_memory.h"
#include "controller/frame_decoder.h"
#include "controller/line_settings.h"
#include "controller/session.h"
#include "fsync_hook.h"
#include "link/controller_line_posix.h"
#include "presets/preset_store.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <sstream>
#include <string>
#include <vector>

namespace tavrin::controller {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// Parses whitespace-separated hex pairs into bytes, so "3B 00" gives {0x3B, 0x00} and an empty
// string gives no bytes; std::stoi throws on a pair that is not hex, and the cast keeps only the
// low eight bits of a larger value.
Bytes bytesOf(const std::string& hex)
{
    Bytes bytes;
    std::istringstream in(hex);
    for (std::string pair; in >> pair;) bytes.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
    return bytes;
}

// Gives the short label that starts the text of each recorded report; the trailing "?" covers a
// value outside the listed enumerators, since a switch over an enum need not handle every possible
// value.
const char* kindName(Departure kind)
{
    switch (kind) {
    case Departure::WrongHeaderByte: return "wrong header";
    case Departure::OutOfRange: return "out of range";
    case Departure::CutShort: return "cut short";
    case Departure::BytesBetweenFrames: return "between frames";
    case Departure::ShortPause: return "short pause";
    case Departure::PromiseNotKept: return "promise";
    case Departure::LineSettings: return "line";
    }
    return "?";
}

// Everything the decoder tells, each as "<ms> <what>", ms since the start.
class Recorder final : public FrameListener {
public:
    // Every time in a recorded line is measured from this origin, so a test that feeds at origin +
    // N ms reads N in the expected lines.
    explicit Recorder(Clock::time_point origin) : m_origin(origin) {}
    void frameReceived(const Frame& frame) override
    {
        // A frame's line carries both its start and its end time; the end is the time of its last
        // byte, so a frame whose data byte comes at 20 ms reads "0 frame ... ended 20".
        lines.push_back(ms(frame.start) + " frame IO " + std::to_string(frame.io) + " entry " +
                        std::to_string(frame.entry) + " code " + std::to_string(frame.baudCode) + " more " +
                        std::to_string(frame.moreFlag) + " data [" + hexText(frame.data()) + "] ended " +
                        ms(frame.end));
    }
    void departure(const Report& report) override
    {
        std::string line = ms(report.at) + " " + kindName(report.kind) + ": " + report.text;
        // The offending bytes are shown only when the report carries any, and the IO only when it
        // is non-zero; in the table only promise reports carry an IO, so only they end with "(IO
        // n)".
        if (!report.bytes.empty()) line += " [" + hexText(report.bytes) + "]";
        if (report.io != 0) line += " (IO " + std::to_string(report.io) + ")";
        lines.push_back(line);
    }
    Lines lines;

private:
    std::string ms(Clock::time_point at) const
    {
        // duration_cast truncates toward zero, so a time 499.9 ms after the origin reads as 499.
        return std::to_string(std::chrono::duration_cast<milliseconds>(at - m_origin).count());
    }
    Clock::time_point m_origin;
};

// Bytes that come together, at a time in ms from the start.
struct Chunk {
    // Time of this chunk's arrival, in ms after the origin; the chunks of a case are fed in table
    // order.
    int atMs;
    std::string hex;
};

struct StreamCase {
    const char* name;
    std::vector<Chunk> chunks;
    // Lines the Recorder must hold, in order, after every deadline the decoder names has been
    // ticked.
    Lines expected;  // once the line has been quiet long enough for every decision
};

// Lets gtest print a failing case by its name rather than by the raw bytes of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Entry 1 of IO 5 at 9600 with data AA, MoreFlag 00 / 01.
constexpr char kIo5Entry1[] = "3B 00 07 00 05 01 03 01 0D AA";
// Reading the table below: offset 0 holds 3B, offsets 1 and 2 hold 00 and 07, offset 3 the
// MoreFlag, 4 the IO, 5 the entry, 6 the baud code, 7 the data length and 8 the 0D, with the data
// after it; a length of 05 makes a frame of 9 + 5 = 14 bytes.
constexpr char kIo5Entry1More[] = "3B 00 07 01 05 01 03 01 0D AA";
constexpr char kIo5Entry2[] = "3B 00 07 00 05 02 03 01 0D BB";

// One case per way a stream can depart, each fed at zero time unless its chunks say otherwise. A
// bad header ends its burst only at the quiet, so all the bytes after the bad one join the report.
// A frame whose fields are out of range still ends by its length byte, and the frame after it is
// read. A gap of 300 ms inside a frame cuts it short, and the byte after the gap starts over at
// offset 0. Pauses count from the frame's last byte: in one case that byte comes at 50, so a frame
// at 520 follows a pause of 470.
const std::vector<StreamCase> kStreams{
    {"WholeFrame", {{0, kIo5Entry1}}, {"0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 0"}},
    {"FrameWithoutData", {{0, "3B 00 07 00 20 10 06 00 0D"}}, {"0 frame IO 32 entry 16 code 6 more 0 data [] ended 0"}},
    {"FrameByteByByteAsOnASlowLine",
     {{0, "3B"}, {1, "00 07"}, {2, "00 05 01"}, {3, "03 01 0D"}, {20, "AA"}},
     {"0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 20"}},
    {"WrongCommandByte",
     {{0, "3C 00 07 00 05 01 03 01 0D AA"}},
     {"0 wrong header: wrong header byte at offset 0: 3C where 3B belongs [3C 00 07 00 05 01 03 01 0D AA]"}},
    {"WrongFixedByteAtOffset1",
     {{0, "3B 01 07 00 05 01 03 01 0D AA"}},
     {"0 wrong header: wrong header byte at offset 1: 01 where 00 belongs [3B 01 07 00 05 01 03 01 0D AA]"}},
    {"WrongFixedByteAtOffset2TakesTheBurstToTheQuiet",
     {{0, "3B 00 08 00 05 01 03 01"}, {5, "0D AA"}},
     {"0 wrong header: wrong header byte at offset 2: 08 where 07 belongs [3B 00 08 00 05 01 03 01 0D AA]"}},
    {"WrongCarriageReturnByte",
     {{0, "3B 00 07 00 05 01 03 01 0A AA"}},
     {"0 wrong header: wrong header byte at offset 8: 0A where 0D belongs [3B 00 07 00 05 01 03 01 0A AA]"}},
    {"IoZero",
     {{0, "3B 00 07 00 00 01 03 01 0D AA"}},
     {"0 out of range: IO 0 out of range 1 to 32 [3B 00 07 00 00 01 03 01 0D AA]"}},
    {"Io33",
     {{0, "3B 00 07 00 21 01 03 01 0D AA"}},
     {"0 out of range: IO 33 out of range 1 to 32 [3B 00 07 00 21 01 03 01 0D AA]"}},
    {"Entry17",
     {{0, "3B 00 07 00 05 11 03 01 0D AA"}},
     {"0 out of range: entry 17 out of range 1 to 16 [3B 00 07 00 05 11 03 01 0D AA]"}},
    {"BaudCode7",
     {{0, "3B 00 07 00 05 01 07 01 0D AA"}},
     {"0 out of range: baud code 7 out of range 0 to 6 [3B 00 07 00 05 01 07 01 0D AA]"}},
    {"MoreFlag02",
     {{0, "3B 00 07 02 05 01 03 01 0D AA"}},
     {"0 out of range: MoreFlag 02 is neither 00 nor 01 [3B 00 07 02 05 01 03 01 0D AA]"}},
    {"EveryFieldOutOfRangeAtOnceStillEndsByItsLength",
     {{0, "3B 00 07 FF 00 00 FF 02 0D AA BB " + std::string(kIo5Entry1)}},
     {"0 out of range: MoreFlag FF is neither 00 nor 01; IO 0 out of range 1 to 32; entry 0 out of range 1 to 16; "
      "baud code 255 out of range 0 to 6 [3B 00 07 FF 00 00 FF 02 0D AA BB]",
      "0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 0",
      "0 short pause: pause of 0 ms before this frame; the controller needs 500 ms"}},
    {"CutShortInItsData",
     {{0, "3B 00 07 00 05 01 03 05 0D AA BB"}},
     {"0 cut short: frame cut short: 11 of its 14 bytes, then silence [3B 00 07 00 05 01 03 05 0D AA BB]"}},
    {"CutShortInItsHeader",
     {{0, "3B 00 07 00"}},
     {"0 cut short: frame cut short: 4 bytes of its header, then silence [3B 00 07 00]"}},
    {"GapInsideAFrameCutsItAndTheRestIsNoFrame",
     {{0, "3B 00 07 00 05 01 03 02 0D AA"}, {300, "BB"}},
     {"0 cut short: frame cut short: 10 of its 11 bytes, then silence [3B 00 07 00 05 01 03 02 0D AA]",
      "300 wrong header: wrong header byte at offset 0: BB where 3B belongs [BB]"}},
    {"BytesRightAfterAFrame",
     {{0, std::string(kIo5Entry1) + " 03 04"}},
     {"0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 0", "0 between frames: 2 bytes between frames [03 04]"}},
    {"BytesBetweenTwoFramesOfOneBurst",
     {{0, std::string(kIo5Entry1) + " FF " + kIo5Entry2}},
     {"0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 0", "0 between frames: 1 byte between frames [FF]",
      "0 frame IO 5 entry 2 code 3 more 0 data [BB] ended 0",
      "0 short pause: pause of 0 ms before this frame; the controller needs 500 ms"}},
    {"PauseOf499Ms",
     {{0, kIo5Entry1}, {499, kIo5Entry2}},
     {"0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 0",
      "499 frame IO 5 entry 2 code 3 more 0 data [BB] ended 499",
      "499 short pause: pause of 499 ms before this frame; the controller needs 500 ms"}},
    {"PauseOf500MsIsEnough",
     {{0, kIo5Entry1}, {500, kIo5Entry2}},
     {"0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 0",
      "500 frame IO 5 entry 2 code 3 more 0 data [BB] ended 500"}},
    {"PauseCountsFromTheLastByteOfTheFrameBefore",
     {{0, "3B 00 07 00 05 01 03 01 0D"}, {50, "AA"}, {520, kIo5Entry2}},
     {"0 frame IO 5 entry 1 code 3 more 0 data [AA] ended 50",
      "520 frame IO 5 entry 2 code 3 more 0 data [BB] ended 520",
      "520 short pause: pause of 470 ms before this frame; the controller needs 500 ms"}},
    {"PromiseKept",
     {{0, kIo5Entry1More}, {600, kIo5Entry2}},
     {"0 frame IO 5 entry 1 code 3 more 1 data [AA] ended 0",
      "600 frame IO 5 entry 2 code 3 more 0 data [BB] ended 600"}},
    {"PromiseNeverKept",
     {{0, kIo5Entry1More}},
     {"0 frame IO 5 entry 1 code 3 more 1 data [AA] ended 0",
      "2000 promise: MoreFlag 01 of IO 5 entry 1 promised entry 2, which did not come within 2000 ms (IO 5)"}},
    {"PromiseBrokenByAnotherEntry",
     {{0, kIo5Entry1More}, {600, "3B 00 07 00 05 03 03 01 0D CC"}},
     {"0 frame IO 5 entry 1 code 3 more 1 data [AA] ended 0",
      "600 promise: MoreFlag 01 of IO 5 entry 1 promised entry 2; IO 5 entry 3 came instead (IO 5)",
      "600 frame IO 5 entry 3 code 3 more 0 data [CC] ended 600"}},
    {"PromiseBrokenByAnotherIo",
     {{0, kIo5Entry1More}, {600, "3B 00 07 00 06 02 03 01 0D CC"}},
     {"0 frame IO 5 entry 1 code 3 more 1 data [AA] ended 0",
      "600 promise: MoreFlag 01 of IO 5 entry 1 promised entry 2; IO 6 entry 2 came instead (IO 5)",
      "600 frame IO 6 entry 2 code 3 more 0 data [CC] ended 600"}},
    {"PromiseBrokenByAFrameThatCannotBeRead",
     {{0, kIo5Entry1More}, {600, "3B 00 09"}},
     {"0 frame IO 5 entry 1 code 3 more 1 data [AA] ended 0",
      "600 promise: MoreFlag 01 of IO 5 entry 1 promised entry 2; a frame that could not be read came instead (IO 5)",
      "600 wrong header: wrong header byte at offset 2: 09 where 07 belongs [3B 00 09]"}},
    {"PromiseOfAnEntry17",
     {{0, "3B 00 07 01 05 10 03 01 0D AA"}},
     {"0 frame IO 5 entry 16 code 3 more 1 data [AA] ended 0",
      "0 promise: MoreFlag 01 on IO 5 entry 16 promises an entry 17, which no frame can carry (IO 5)"}},
    {"BytesAfterAPromiseDoNotBreakIt",
     {{0, std::string(kIo5Entry1More) + " 03"}, {600, kIo5Entry2}},
     {"0 frame IO 5 entry 1 code 3 more 1 data [AA] ended 0", "0 between frames: 1 byte between frames [03]",
      "600 frame IO 5 entry 2 code 3 more 0 data [BB] ended 600"}},
};

// Runs GiveTheirReports once for each entry of kStreams.
class MalformedStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(MalformedStreams, GiveTheirReports)
{
    // A default time point serves as the start; the decoder is given times only through feed and
    // tick, so no real clock enters these cases.
    const Clock::time_point origin{};
    Recorder recorder(origin);
    FrameDecoder decoder(recorder);
    // Every chunk is fed before any tick, so a case whose chunks are 300 ms apart leans on the
    // decoder to judge silence from the times it is given.
    for (const Chunk& chunk : GetParam().chunks) decoder.feed(bytesOf(chunk.hex), origin + milliseconds(chunk.atMs));
    // The program ticks at each deadline; so does this loop, until none is left.
    for (int i = 0; i < 10; ++i) {
        // Ticking at each named deadline in turn closes cut frames, then broken promises; the cap
        // of ten turns a decoder that keeps naming deadlines into a failure instead of an endless
        // loop.
        const std::optional<Clock::time_point> deadline = decoder.nextDeadline();
        if (!deadline) break;
        decoder.tick(*deadline);
    }
    // After the loop the decoder must have nothing left open; a case that still waits has not
    // given all its reports.
    EXPECT_FALSE(decoder.nextDeadline()) << "nothing left to decide";
    EXPECT_EQ(recorder.lines, GetParam().expected);
}

// The test is named after each case's name, which is why every name is a plain identifier with no
// spaces.
INSTANTIATE_TEST_SUITE_P(Table, MalformedStreams, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

// finish acts at once on what is still open instead of waiting for the deadlines, and its reports
// say "the input ended" where a tick says "then silence".
TEST(FrameDecoder, EndOfInputClosesTheOpenFrameAndThePromise)
{
    const Clock::time_point origin{};
    Recorder recorder(origin);
    FrameDecoder decoder(recorder);
    decoder.feed(bytesOf(kIo5Entry1More), origin);
    // Three header bytes at 600 ms both answer the MoreFlag 01 frame with something unreadable and
    // are themselves cut short when the input ends at 650; the two reports keep that order.
    decoder.feed(bytesOf("3B 00 07"), origin + milliseconds(600));
    decoder.finish(origin + milliseconds(650));
    EXPECT_EQ(recorder.lines,
              (Lines{"0 frame IO 5 entry 1 code 3 more 1 data [AA] ended 0",
                     "600 promise: MoreFlag 01 of IO 5 entry 1 promised entry 2; a frame that could not be read came "
                     "instead (IO 5)",
                     "600 cut short: frame cut short: 3 bytes of its header, then the input ended [3B 00 07]"}));

    // A second decoder with only the promise open shows the promise's own report when the input
    // ends; the report's time is that of finish, 700, not that of the last byte.
    Recorder promised(origin);
    FrameDecoder open(promised);
    open.feed(bytesOf(kIo5Entry1More), origin);
    open.finish(origin + milliseconds(700));
    EXPECT_EQ(
        promised.lines.back(),
        "700 promise: MoreFlag 01 of IO 5 entry 1 promised entry 2, which had not come when the input ended (IO 5)");
}

// nextDeadline is empty when nothing is open, is the silence limit after the last byte of a
// partial frame, and is the promise wait after a whole frame with MoreFlag 01.
TEST(FrameDecoder, DeadlinesFollowWhatIsOpen)
{
    const Clock::time_point origin{};
    Recorder recorder(origin);
    FrameDecoder decoder(recorder);
    EXPECT_FALSE(decoder.nextDeadline());
    decoder.feed(bytesOf("3B 00 07"), origin);
    EXPECT_EQ(decoder.nextDeadline(), origin + kSilence);
    // These seven bytes finish the frame started at zero, with MoreFlag 01 at offset 3, so the
    // silence deadline gives way to the promise's.
    decoder.feed(bytesOf("01 05 01 03 01 0D AA"), origin + milliseconds(10));
    EXPECT_EQ(decoder.nextDeadline(), origin + milliseconds(10) + kPromiseWait) << "only the promise waits";
    // A frame under way holds the promise's deadline back: it may be the entry promised.
    decoder.feed(bytesOf("3B 00 07"), origin + milliseconds(2005));
    // At 2005 the promise's deadline (10 + 2000 ms) has passed without a tick, but a partial frame
    // is open, so the deadline named is the silence after it.
    EXPECT_EQ(decoder.nextDeadline(), origin + milliseconds(2005) + kSilence);
    decoder.feed(bytesOf("00 05 02 03 01 0D BB"), origin + milliseconds(2006));
    // The frame ends as IO 5 entry 2, which keeps the promise, so nothing is left to wait for.
    EXPECT_FALSE(decoder.nextDeadline());
    // Two frame lines and no report: the promise was kept, and no short pause was told, since
    // about 2000 ms went by between the frames.
    EXPECT_EQ(recorder.lines.size(), 2u) << "the promise was kept, late as it was";
}

// Every byte that comes belongs to exactly one frame or one report, in the
// order it came, whatever the stream; and a tick at a deadline always moves
// the deadline on, so the program's loop never spins.
class ByteKeeper final : public FrameListener {
public:
    // Each frame and each report adds its bytes in the order the decoder calls back, so seen can
    // be set against what was fed byte by byte.
    void frameReceived(const Frame& frame) override { seen.insert(seen.end(), frame.bytes.begin(), frame.bytes.end()); }
    void departure(const Report& report) override { seen.insert(seen.end(), report.bytes.begin(), report.bytes.end()); }
    Bytes seen;
};

// Three hundred random streams, each with random gaps; the test checks that the callbacks give
// back exactly the bytes fed, in order, and that deadlines keep moving forward.
TEST(FrameDecoder, AccountsForEveryByteOfAnyStreamOnce)
{
    // A linear congruential generator with a fixed seed, so each run replays the same 300 streams
    // and a failing stream number can be rerun; each draw gives fifteen bits, 0 to 32767.
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    // Bytes near the frame's own values make frames, near misses and
    // promises likely; gaps around the silence and the pause.
    const std::uint8_t alphabet[] = {0x3B, 0x00, 0x07, 0x01, 0x0D, 0x02, 0x10, 0x20, 0x21, 0x06, 0xFF};
    // Zeros are listed three times, so most chunks join the burst before them; the other gaps
    // straddle the silence limit, the 500 ms pause and the 2000 ms promise wait.
    const int gaps[] = {0, 0, 0, 1, 99, 100, 150, 499, 500, 2500};
    for (int stream = 0; stream < 300; ++stream) {
        ByteKeeper keeper;
        FrameDecoder decoder(keeper);
        Bytes fed;
        Clock::time_point at{};
        // Each stream has from 1 to 30 chunks.
        for (int chunk = 0, chunks = 1 + static_cast<int>(next() % 30); chunk < chunks; ++chunk) {
            at += milliseconds(gaps[next() % std::size(gaps)]);
            // Ticks the deadlines that fall due before the next chunk, as the program's loop
            // would; the cap of five stops a decoder that keeps naming the same past deadline.
            for (int ticks = 0; ticks < 5; ++ticks) {
                const std::optional<Clock::time_point> deadline = decoder.nextDeadline();
                // Stops once nothing is open or the next deadline is later than the coming chunk.
                if (!deadline || *deadline > at) break;
                decoder.tick(*deadline);
                // A tick must push the deadline strictly later or clear it; a deadline that stayed
                // where it was would make the program's loop spin.
                ASSERT_TRUE(!decoder.nextDeadline() || *decoder.nextDeadline() > *deadline) << "stream " << stream;
            }
            Bytes bytes;
            // Each chunk has 0 to 23 bytes; one byte in four is any value from 0 to 255 (the cast
            // keeps the low eight bits of the draw), the rest come from the alphabet.
            for (int i = 0, n = static_cast<int>(next() % 24); i < n; ++i)
                bytes.push_back(next() % 4 == 0 ? static_cast<std::uint8_t>(next())
                                                : alphabet[next() % std::size(alphabet)]);
            // A chunk of no bytes is fed too, so the decoder must take an empty feed.
            decoder.feed(bytes, at);
            fed.insert(fed.end(), bytes.begin(), bytes.end());
        }
        // finish closes whatever is still open, so every byte fed must by now sit in a frame or a
        // report.
        decoder.finish(at + milliseconds(10));
        EXPECT_FALSE(decoder.nextDeadline());
        // Comparing hex text makes a failure show both byte runs in readable form.
        ASSERT_EQ(hexText(keeper.seen), hexText(fed)) << "stream " << stream;
    }
}

// lineDepartures gives an empty string for the controller's own settings, and otherwise names each
// setting that differs, in a fixed order, joined by commas.
TEST(LineSettingsCheck, NamesEachDepartureFromTheControllersLine)
{
    // Zeroed first, so every flag not set by setControllerLine is off.
    termios controller{};
    setControllerLine(controller, false);
    EXPECT_EQ(lineDepartures(lineSettingsOf(controller, false)), "");
    EXPECT_EQ(lineDepartures(lineSettingsOf(controller, true)), "");

    // A copy of the controller's settings with the speed, character size, parity, stop bits, both
    // kinds of flow control and output processing changed.
    termios other = controller;
    ::cfsetospeed(&other, B1200);
    other.c_cflag = (other.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS;
    other.c_iflag |= IXON;
    other.c_oflag |= OPOST;
    EXPECT_EQ(lineDepartures(lineSettingsOf(other, false)),
              "1200 bit/s, 7 data bits, odd parity, 2 stop bits, RTS/CTS flow control, XON/XOFF flow control, output "
              "processing on");
    // A pseudo-terminal holds 8 bits without parity whatever is asked: those
    // two say nothing there.
    EXPECT_EQ(lineDepartures(lineSettingsOf(other, true)),
              "1200 bit/s, 2 stop bits, RTS/CTS flow control, XON/XOFF flow control, output processing on");
}

// LineWatch reports a departing setting when it first appears, stays quiet while it lasts, and
// reports again after the line has been good in between.
TEST(LineSettingsCheck, WatchReportsEachChangeToDepartingSettingsOnce)
{
    termios controller{};
    setControllerLine(controller, false);
    termios slow = controller;
    ::cfsetospeed(&slow, B4800);
    // Both are read as from a pseudo-terminal, so only the speed differs between them.
    const LineSettings good = lineSettingsOf(controller, true);
    const LineSettings bad = lineSettingsOf(slow, true);
    LineWatch watch;
    const Clock::time_point at{};
    // A good line gives no report, not even on the first observation.
    EXPECT_FALSE(watch.observe(good, at));
    const std::optional<Report> report = watch.observe(bad, at);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind, Departure::LineSettings);
    EXPECT_EQ(report->text, "line set to 4800 bit/s; the controller's line is 9600 8N1 raw");
    // The same bad settings seen again give nothing.
    EXPECT_FALSE(watch.observe(bad, at)) << "told once while it stays";
    // Going back to good gives no report but lets the next departure be told.
    EXPECT_FALSE(watch.observe(good, at));
    EXPECT_TRUE(watch.observe(bad, at)) << "told again when it comes back";
}

// The input follows the termios PARMRK marking: FF FF is a literal FF, and FF 00 x is the byte x
// received with an error; the filter keeps x, drops the mark and counts the error. FF 00 00 is a
// break, kept as one 00 byte with one error.
TEST(LineErrorFilter, TakesTheKernelsMarksOutAndCountsTheBytesWithErrors)
{
    struct Case {
        std::vector<std::string> reads;
        std::string data;
        int errors;
    };
    // The last case splits a mark across reads, and an FF FF pair across two more, so the filter
    // must carry an unfinished mark from one call to the next: "01 FF" then "00 41" give 01 41
    // with one error, and the lone FF reads then give one FF.
    const std::vector<Case> cases{
        {{"3B 00 07"}, "3B 00 07", 0},
        {{"FF FF 01"}, "FF 01", 0},
        {{"01 FF 00 41 02"}, "01 41 02", 1},
        {{"FF 00 00"}, "00", 1},  // a break
        {{"01 FF", "00 41", "FF", "FF"}, "01 41 FF", 1},
    };
    // A fresh filter for each case, so no half-read mark carries from one case into the next.
    for (const Case& c : cases) {
        LineErrorFilter filter;
        Bytes data;
        int errors = 0;
        for (const std::string& read : c.reads) {
            int found = 0;
            // found is an out-parameter giving the errors in this read alone; the loop adds them
            // up across the reads.
            const Bytes part = filter.filter(bytesOf(read), found);
            data.insert(data.end(), part.begin(), part.end());
            errors += found;
        }
        EXPECT_EQ(hexText(data), c.data) << c.reads.front();
        EXPECT_EQ(errors, c.errors) << c.reads.front();
    }
}

// Each test gets its own temporary folder, and the store writes Save.ini inside it.
class ControllerMemoryFile : public testing::Test {
protected:
    ControllerMemoryFile() : m_store((m_dir.path() / "Save.ini").string()) {}

    // Only the fixed header bytes are real, and the IO, entry, baud-code and MoreFlag bytes are
    // zero; the fields carry the values, so the expectations show the memory taking those from the
    // fields and the data from the bytes after the header.
    static Frame frame(int io, int entry, int baudCode, const std::string& data, int moreFlag = 0)
    {
        Frame f;
        f.bytes = bytesOf("3B 00 07 00 00 00 00 00 0D " + data);
        f.io = io;
        f.entry = entry;
        f.baudCode = baudCode;
        f.moreFlag = moreFlag;
        return f;
    }

    testing_support::TempDir m_dir;
    PresetStore m_store;
};

TEST_F(ControllerMemoryFile, EachIoProgrammedIsAPresetTheWindowReadsBack)
{
    // Another preset of the file stays as it was.
    m_store.WriteText("IO7", "Data1", "11 22");
    ControllerMemory memory;
    // MoreFlag 01, so this IO's sequence is still open when it is saved; it is saved all the same.
    memory.keep(frame(5, 1, 0, "AA BB CC", 1));
    memory.keep(frame(5, 2, 6, ""));
    memory.keep(frame(12, 16, 3, "3A 00 08 00 03 03 04 0D 31 56 31 36"));
    memory.saveTo(m_store);

    EntryTable io5;
    m_store.LoadPreset(5, io5);
    EXPECT_EQ(io5.entry(1).record().dataText, "AA BB CC");
    // The window's baud choice is the code plus one: code 0 gives choice 1, code 3 gives 4 and
    // code 6 gives 7.
    EXPECT_EQ(io5.entry(1).baudChoice(), 1) << "code 0 is the list's 1200";
    EXPECT_TRUE(io5.entry(1).includeMark());
    EXPECT_EQ(io5.entry(2).dataText(), "");
    EXPECT_EQ(io5.entry(2).baudChoice(), 7) << "code 6 is 115200";
    // An entry that was received is marked included even with no data, which is what tells it
    // apart from entries 3 to 16.
    EXPECT_TRUE(io5.entry(2).includeMark()) << "received, if empty";
    for (int n = 3; n <= 16; ++n) {
        EXPECT_FALSE(io5.entry(n).includeMark()) << n;
        EXPECT_EQ(io5.entry(n).dataText(), "") << n;
        EXPECT_EQ(io5.entry(n).baudChoice(), 0) << n;
    }
    EntryTable io12;
    m_store.LoadPreset(12, io12);
    EXPECT_EQ(io12.entry(16).dataText(), "3A 00 08 00 03 03 04 0D 31 56 31 36");
    // The length is the count of data bytes in hex: twelve bytes give "0C".
    EXPECT_EQ(io12.entry(16).lengthText(), "0C");
    EXPECT_EQ(io12.entry(16).baudChoice(), 4);
    EXPECT_EQ(m_store.ReadText("IO7", "Data1", "-"), "11 22");
    // The store returns the given default when the section is absent, so "none" coming back shows
    // that no IO6 section was written.
    EXPECT_EQ(m_store.ReadText("IO6", "Data1", "none"), "none") << "no section for an IO never programmed";
}

// However many IOs it holds, the memory is written in one change of the file
// (as many flushes as one preset's save), not one change per IO.
TEST_F(ControllerMemoryFile, TheWholeMemoryIsOneChangeOfTheFile)
{
    // The hook counts every fsync the store makes and still performs the real one, so the files
    // are written as usual.
    int flushes = 0;
    testing_support::setFsyncHook([&](int fd, testing_support::RealFsync real) {
        ++flushes;
        return real(fd);
    });
    EntryTable one;
    // The fsync count of one ordinary preset save is the measure of a single change of the file.
    m_store.SavePreset(1, one);
    const int perChange = flushes;
    flushes = 0;
    ControllerMemory memory;
    // Eight IOs, each with its own section, go into one memory.
    for (int io = 1; io <= 8; ++io) memory.keep(frame(io, 1, 3, "AA"));
    memory.saveTo(m_store);
    // The hook is reset before the checks, so a failed check cannot leave the counting hook in
    // place.
    testing_support::setFsyncHook({});
    EXPECT_GT(perChange, 0);
    // Saving eight IOs must take exactly as many flushes as saving one preset.
    EXPECT_EQ(flushes, perChange);
    EntryTable io8;
    m_store.LoadPreset(8, io8);
    EXPECT_EQ(io8.entry(1).dataText(), "AA");
}

// A save refused is told with its cause: a lock that another user's
// program holds on the file, or a folder that is not one.
TEST_F(ControllerMemoryFile, AFailedSaveIsToldWithItsCause)
{
    ControllerMemory memory;
    memory.keep(frame(1, 1, 3, "AA"));
    // Creates a plain file, so the path below treats a file as a folder and the save fails with
    // "Not a directory".
    std::ofstream(m_dir.path() / "file") << "x";
    PresetStore inFile((m_dir.path() / "file" / "Save.ini").string());
    try {
        memory.saveExplained(inFile);
        ADD_FAILURE() << "saved in a file";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "Unable to write to " + inFile.path() + ": Not a directory");
    }

    // The not-a-folder part above runs for any user; the lock held by another user and the file
    // another user owns need root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold the lock as another user";
    const std::string lock = m_store.path() + ".lock";
    // The lock file has to exist before the child, which opens it read-only, can lock it.
    std::ofstream(lock).flush();
    int held[2];
    // The pipe tells the parent when the child holds the lock; if the child fails on the way it
    // exits without writing, the read then returns 0, and the check fails instead of racing.
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(lock.c_str(), O_RDONLY);
        // The child opens the file, drops to uid and gid 65534 and takes an exclusive flock, so
        // the lock belongs to a process of another user.
        if (fd < 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(held[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(held[0], &byte, 1), 1);
    try {
        // With the lock held, saveExplained must throw and say that another program holds the file
        // locked.
        memory.saveExplained(m_store);
        ADD_FAILURE() << "saved past the lock";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "Unable to write to " + m_store.path() + ": another program holds it locked");
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(held[0]);
    ::close(held[1]);
    // Once the child is killed its lock is gone, so this save must succeed; a throw here fails the
    // test.
    memory.saveExplained(m_store);

    // Made first by another user in a folder that everyone may write.
    const std::filesystem::path shared = m_dir.path() / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    PresetStore theirs((shared / "memory.ini").string());
    std::ofstream(theirs.path()) << "[IO1]\r\n";
    // Root creates the file and hands it to user 65534, so the file belongs to another user in a
    // folder others may write, which the store refuses.
    ASSERT_EQ(::chown(theirs.path().c_str(), 65534, 65534), 0);
    try {
        memory.saveExplained(theirs);
        ADD_FAILURE() << "root saved into another user's file";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "Unable to write to " + theirs.path() + ": " + theirs.path() +
                                                   " belongs to user 65534 in a folder that others may write");
    }
}

// keep stores each frame by IO and entry; a later frame for the same entry replaces its data and
// baud code and leaves the other entries alone.
TEST_F(ControllerMemoryFile, LaterFrameReplacesItsEntryAndKeepsTheOthers)
{
    ControllerMemory memory;
    memory.keep(frame(3, 1, 3, "01", 1));
    memory.keep(frame(3, 2, 3, "02"));
    memory.keep(frame(3, 1, 4, "FF"));
    // ios() is keyed by IO number, and entries holds entry n at index n - 1, with an empty
    // optional for an entry never received.
    const IoMemory& io = memory.ios().at(3);
    ASSERT_TRUE(io.entries[0] && io.entries[1]);
    EXPECT_EQ(hexText(io.entries[0]->data), "FF");
    EXPECT_EQ(io.entries[0]->baudCode, 4);
    EXPECT_EQ(hexText(io.entries[1]->data), "02");
    // The end follows the MoreFlag of the latest frame kept: here entry 1 came again with MoreFlag
    // 00, so the sequence reads as clean.
    EXPECT_EQ(io.end, SequenceEnd::Clean);
    memory.keep(frame(3, 1, 4, "FF", 1));
    // Keeping a frame with MoreFlag 01 reopens the sequence.
    EXPECT_EQ(memory.ios().at(3).end, SequenceEnd::Open);
    // sequenceNotFinished marks the IO's sequence as given up, as a broken promise does.
    memory.sequenceNotFinished(3);
    EXPECT_EQ(memory.ios().at(3).end, SequenceEnd::NotFinished);
}

// Session turns frames into text lines and shows an IO's table only when its sequence has ended.
TEST(ControllerSession, ShowsALinePerFrameAndTheIosTableWhenItsSequenceEnds)
{
    std::ostringstream out;
    Session session(out);
    const Clock::time_point start = Clock::now();
    session.receive(bytesOf(kIo5Entry1More), start);
    // After the MoreFlag 01 frame no "IO 5:" table is printed yet.
    EXPECT_EQ(out.str().find("IO 5:"), std::string::npos) << "no table while the sequence is open";
    session.receive(bytesOf(kIo5Entry2), start + milliseconds(600));
    const std::string text = out.str();
    // Each frame gets one line, with its IO, entry, baud, MoreFlag, byte count and data in
    // fixed-width columns.
    EXPECT_NE(text.find("  IO  5  entry  1    9600 baud  MoreFlag 01    1 bytes  AA\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  IO  5  entry  2    9600 baud  MoreFlag 00    1 bytes  BB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sequence ended cleanly (MoreFlag 00)\n"), std::string::npos) << text;
    EXPECT_EQ(session.frames(), 2);
    EXPECT_EQ(session.departures(), 0);
    // takeMemoryChanged reports a change once and then clears it, so the second call is false.
    EXPECT_TRUE(session.takeMemoryChanged());
    EXPECT_FALSE(session.takeMemoryChanged());

    termios slow{};
    setControllerLine(slow, false);
    ::cfsetospeed(&slow, B19200);
    // Line settings at 19200 come with this frame at 700 ms, only 100 ms after the last, so both a
    // line report and a short pause are expected.
    session.receive(bytesOf("3B 00 07 00 05 01 03 01 0D AA"), start + milliseconds(700), lineSettingsOf(slow, true));
    EXPECT_NE(out.str().find("  ! line set to 19200 bit/s; the controller's line is 9600 8N1 raw\n"),
              std::string::npos);
    EXPECT_NE(out.str().find("  ! pause of "), std::string::npos);
}

// A burst of garbage as long as a line can bring (a sender at the wrong
// rate for minutes) is one report of bounded length that tells how many bytes
// it had, not one line of its every byte; bytes between frames likewise.
TEST(ControllerSession, ALongBurstIsOneBoundedReportWithItsCount)
{
    // A burst of 4 MiB, long enough that printing one byte per report or a line of every byte
    // would show.
    const std::size_t burst = 4 * 1024 * 1024;
    const struct {
        const char* what;
        Bytes bytes;
        std::string text;
    } cases[] = {
        {"garbage after a quiet line", Bytes(burst, 0x55), "wrong header byte at offset 0: 55 where 3B belongs: 55 55"},
        {"bytes right after a frame",
         [&] {
             Bytes bytes = bytesOf("3B 00 07 00 05 01 03 01 0D AA");
             bytes.insert(bytes.end(), burst, 0x66);
             return bytes;
         }(),
         std::to_string(burst) + " bytes between frames: 66 66"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        Session session(out);
        const Clock::time_point start = Clock::now();
        session.receive(c.bytes, start);
        // The tick at 200 ms lets the silence end the burst, so its single report is printed.
        session.tick(start + milliseconds(200));
        const std::string text = out.str();
        std::size_t longest = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
        // No line may reach 2000 characters, however long the burst.
        EXPECT_LT(longest, 2000u);
        EXPECT_NE(text.find(c.text), std::string::npos) << text.substr(0, 300);
        // The report names the total count of the burst's bytes, after its shortened run of bytes.
        EXPECT_NE(text.find(" ... (" + std::to_string(burst) + " bytes in all)\n"), std::string::npos)
            << text.substr(0, 300);
        // The whole burst makes exactly one departure.
        EXPECT_EQ(session.departures(), 1);
    }
}

}  // namespace
}  // namespace tavrin::controller
