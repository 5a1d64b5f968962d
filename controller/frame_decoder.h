#pragma once
// The programming frames as the controller receives them: bytes from its end
// of the line, each with the time it arrived, cut into frames by the length
// byte and checked against the frame's form:
//
//   3B 00 07 MoreFlag IO Entry BaudCode Length 0D  then Length data bytes
//
// MoreFlag 00 or 01, IO 1 to 32, entry 1 to 16, baud code 0 to 6. Every
// departure from that form, and from the pacing the controller needs, is
// reported with its bytes and its time. This decoder is written apart from
// the frame builder (core/programming.h) on purpose: it checks the builder,
// so it shares none of its code.
//
// How the stream is cut, where the form alone does not say:
// - A frame begins with a 3B that comes while no frame is open. Any other
//   byte that comes after the line was quiet for kSilence starts a frame
//   attempt with a wrong command byte; one that comes sooner (straight after
//   a frame's last byte, in the same burst) is a byte between frames.
// - A wrong 00, 07 or 0D leaves the frame's end unknown: the attempt takes
//   every byte until the line is quiet for kSilence.
// - A frame still open after kSilence without a byte was cut short.
// - A frame with MoreFlag 01 for entry N promises entry N + 1 of the same IO
//   as the next frame; the promise is not kept when another frame comes, or
//   nothing within kPromiseWait, or the input ends first.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::controller {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The shortest pause between frames that the window offers, taken as what the
// controller needs to store a frame before the next.
inline constexpr std::chrono::milliseconds kControllerPause{500};
// A frame is written in one piece: at 9600 bit/s its bytes follow each other
// within about a millisecond, and a USB adapter holds them back for 16 ms at
// most. A gap this long inside a frame means that its sender stopped.
inline constexpr std::chrono::milliseconds kSilence{100};
// Longer than the longest pause the window offers (800 ms) plus the line time
// of the longest frame (about 275 ms).
inline constexpr std::chrono::milliseconds kPromiseWait{2000};

inline constexpr std::size_t kHeaderSize = 9;
inline constexpr int kIoCount = 32;
inline constexpr int kEntryCount = 16;

// The rate that a frame's baud code names: 0 is 1200 ... 6 is 115200; 0 for
// a code out of range.
int baudRateOfCode(int baudCode);

// A frame whose every field is in range.
struct Frame {
    Clock::time_point start;  // when its first byte came
    Clock::time_point end;    // when its last byte came
    Bytes bytes;              // header and data
    int moreFlag = 0;
    int io = 0;
    int entry = 0;
    int baudCode = 0;

    Bytes data() const { return {bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize), bytes.end()}; }
};

enum class Departure {
    WrongHeaderByte,     // a command byte other than 3B, or a fixed 00, 07 or 0D that is not
    OutOfRange,          // MoreFlag, IO, entry or baud code outside its range
    CutShort,            // fewer bytes than the header and the length byte call for
    BytesBetweenFrames,  // bytes right after a frame's end that begin none
    ShortPause,          // less than kControllerPause since the previous frame's last byte
    PromiseNotKept,      // MoreFlag 01 and the next entry never came
    LineSettings,        // the line is not 9600 8N1 raw (line_settings.h)
};

// The bytes a report keeps of a burst: a sender at the wrong rate can bring
// megabytes before the line is quiet, which neither memory nor one line of
// output should hold.
inline constexpr std::size_t kReportedBytes = 256;

struct Report {
    Departure kind;
    Clock::time_point at;  // when the bytes concerned began to come
    Bytes bytes;           // the first kReportedBytes of the bytes concerned; empty for a pause or a promise
    std::string text;
    int io = 0;             // for PromiseNotKept: the IO whose sequence stays unfinished
    std::size_t count = 0;  // how many bytes were concerned, when more than bytes holds
};

class FrameListener {
public:
    virtual ~FrameListener() = default;
    // A frame with all fields in range, as soon as its last byte has come.
    virtual void frameReceived(const Frame& frame) = 0;
    // Every departure, in the order found: a broken promise before the frame
    // that broke it, the frame before the departures of its own pacing.
    virtual void departure(const Report& report) = 0;
};

class FrameDecoder {
public:
    explicit FrameDecoder(FrameListener& listener) : m_listener(listener) {}

    // Bytes that came together at time at (times never go back).
    void feed(const Bytes& bytes, Clock::time_point at);
    // Reports what the passing of time has decided by now: a frame cut short,
    // a burst ended, a promise not kept. Due at nextDeadline().
    void tick(Clock::time_point now);
    // The input has ended: whatever is open is reported now.
    void finish(Clock::time_point now);
    // When tick() has something to decide; nullopt while nothing waits.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    enum class State { Idle, InFrame, Between, Rejected };
    struct Promise {
        int io;
        int entry;
        Clock::time_point madeAt;
    };

    void take(std::uint8_t byte, Clock::time_point at);
    void keep(std::uint8_t byte);
    void begin(State state, std::uint8_t byte, Clock::time_point at);
    void completeFrame(Clock::time_point at);
    void closeOpen(bool inputEnded);
    void closeAttempt(Departure kind, const std::string& text);
    // The attempt's bytes as a report keeps them.
    Bytes reportedBytes();
    // Reports a promise that the frame attempt now ending does not keep;
    // io and entry are 0 for an attempt whose fields cannot be read.
    void settlePromise(int io, int entry, Clock::time_point at);
    void reportPause(Clock::time_point start);

    FrameListener& m_listener;
    State m_state = State::Idle;
    Bytes m_bytes;            // of a frame attempt, at most kReportedBytes past the header and data
    std::size_t m_count = 0;  // the attempt's bytes, those not kept included
    Clock::time_point m_start{};
    std::optional<Clock::time_point> m_lastByte;
    std::optional<Clock::time_point> m_lastFrameEnd;
    std::string m_rejection;
    std::optional<Promise> m_promise;
};

// Bytes as upper-case hex pairs separated by single spaces ("3B 00 07"), the
// window's normal form of data text.
std::string hexText(const Bytes& bytes);

}  // namespace tavrin::controller
