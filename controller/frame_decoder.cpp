/*
 * Decodes line bytes into programming frames with a small state machine and reports each valid
 * frame, and each departure from the frame's form, to a listener. feed first lets tick close an
 * attempt that fell silent or a promise that ran out, then passes each byte to take. take moves
 * between Idle, InFrame, Between (stray bytes right after a frame) and Rejected (a bad header
 * byte). completeFrame checks the fields, settles any MoreFlag 01 promise and checks the pause
 * since the previous frame; nextDeadline tells the caller when tick must run even with no bytes,
 * and finish closes everything at the end of input.
 */
#include "controller/frame_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace tavrin::controller {
namespace {

// Only this byte opens a frame, from Idle or from Between.
constexpr std::uint8_t kCommand = 0x3B;

struct FixedByte {
    std::size_t offset;
    std::uint8_t value;
};
// Header bytes with a set value, as offset and value; any other value there rejects the attempt at
// that byte.
constexpr std::array<FixedByte, 3> kFixedBytes{{{1, 0x00}, {2, 0x07}, {8, 0x0D}}};

// Offsets of the fields in the header.
constexpr std::size_t kMoreFlagAt = 3;
constexpr std::size_t kIoAt = 4;
constexpr std::size_t kEntryAt = 5;
constexpr std::size_t kBaudAt = 6;
// The length byte: a frame is kHeaderSize bytes plus this many data bytes.
constexpr std::size_t kLengthAt = 7;

// The rates in the order of their codes, as the controller's manual lists them.
constexpr std::array<int, 7> kRates{1200, 2400, 4800, 9600, 19200, 38400, 115200};

std::string hex(std::uint8_t byte)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Texts longer than 255 characters are cut by snprintf.
std::string format(const char* pattern, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::string byteCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

}  // namespace

int baudRateOfCode(int baudCode)
{
    return baudCode >= 0 && baudCode < static_cast<int>(kRates.size()) ? kRates[static_cast<std::size_t>(baudCode)] : 0;
}

std::string hexText(const Bytes& bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += hex(byte);
    }
    return text;
}

void FrameDecoder::feed(const Bytes& bytes, Clock::time_point at)
{
    // Running tick first means silence since the last byte closes an open attempt before these
    // bytes can be read as its continuation.
    tick(at);
    for (const std::uint8_t byte : bytes) {
        take(byte, at);
        // Set after take, so take compares each byte's time with the previous byte's time.
        m_lastByte = at;
    }
}

void FrameDecoder::take(std::uint8_t byte, Clock::time_point at)
{
    switch (m_state) {
    case State::Idle: {
        // A stray byte after kSilence of quiet, or as the first byte ever, starts a rejected
        // attempt; one right after a frame counts as bytes between frames.
        const bool afterQuiet = !m_lastByte || at - *m_lastByte >= kSilence;
        if (byte == kCommand) {
            begin(State::InFrame, byte, at);
        } else if (afterQuiet) {
            begin(State::Rejected, byte, at);
            m_rejection = "wrong header byte at offset 0: " + hex(byte) + " where 3B belongs";
        } else {
            begin(State::Between, byte, at);
        }
        return;
    }
    case State::Between:
        if (byte == kCommand) {
            // The stray bytes are reported before the new frame begins.
            closeOpen(false);
            begin(State::InFrame, byte, at);
        } else {
            keep(byte);
        }
        return;
    // Rejected takes every byte, even 3B, until silence or finish closes it.
    case State::Rejected: keep(byte); return;
    case State::InFrame:
        keep(byte);
        const std::size_t offset = m_bytes.size() - 1;
        for (const FixedByte& fixed : kFixedBytes) {
            if (fixed.offset == offset && byte != fixed.value) {
                m_state = State::Rejected;
                m_rejection = "wrong header byte at offset " + std::to_string(offset) + ": " + hex(byte) + " where " +
                              hex(fixed.value) + " belongs";
                return;
            }
        }
        // A frame is complete once its size equals the header plus its length byte; a length of 0
        // completes with the header alone.
        if (m_bytes.size() >= kHeaderSize && m_bytes.size() == kHeaderSize + m_bytes[kLengthAt]) completeFrame(at);
        return;
    }
}

void FrameDecoder::keep(std::uint8_t byte)
{
    // A frame in the making is never longer: its header and 255 data bytes.
    if (m_bytes.size() < std::max(kReportedBytes, kHeaderSize + 255)) m_bytes.push_back(byte);
    ++m_count;
}

void FrameDecoder::begin(State state, std::uint8_t byte, Clock::time_point at)
{
    m_state = state;
    m_bytes.assign(1, byte);
    m_count = 1;
    m_start = at;
}

void FrameDecoder::completeFrame(Clock::time_point at)
{
    m_state = State::Idle;
    Frame frame;
    frame.start = m_start;
    frame.end = at;
    // m_bytes is cleared after the move so that it is left empty rather than in a moved-from
    // state.
    frame.bytes = std::move(m_bytes);
    frame.moreFlag = frame.bytes[kMoreFlagAt];
    frame.io = frame.bytes[kIoAt];
    frame.entry = frame.bytes[kEntryAt];
    frame.baudCode = frame.bytes[kBaudAt];
    m_bytes.clear();

    std::string problems;
    auto problem = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    if (frame.moreFlag > 1)
        problem("MoreFlag " + hex(static_cast<std::uint8_t>(frame.moreFlag)) + " is neither 00 nor 01");
    if (frame.io < 1 || frame.io > kIoCount) problem(format("IO %d out of range 1 to %d", frame.io, kIoCount));
    if (frame.entry < 1 || frame.entry > kEntryCount)
        problem(format("entry %d out of range 1 to %d", frame.entry, kEntryCount));
    if (baudRateOfCode(frame.baudCode) == 0)
        problem(format("baud code %d out of range 0 to %d", frame.baudCode, static_cast<int>(kRates.size()) - 1));
    // Only a frame with every field in range reaches frameReceived; otherwise the whole frame goes
    // out as one OutOfRange departure, with its problems joined by "; ".
    const bool inRange = problems.empty();

    // IO 0 never matches a promise, whose IO is always in range, so an out-of-range frame breaks
    // any open promise as "a frame that could not be read".
    settlePromise(inRange ? frame.io : 0, inRange ? frame.entry : 0, frame.start);
    if (inRange)
        m_listener.frameReceived(frame);
    else
        m_listener.departure({Departure::OutOfRange, frame.start, frame.bytes, problems});
    // The pause is measured from the end of the previous frame, or of the last failed attempt, to
    // this frame's start.
    reportPause(frame.start);
    m_lastFrameEnd = at;

    if (inRange && frame.moreFlag == 1) {
        // Entry kEntryCount cannot be followed, so its promise is reported at once rather than
        // waited on.
        if (frame.entry == kEntryCount)
            m_listener.departure({Departure::PromiseNotKept,
                                  frame.start,
                                  {},
                                  format("MoreFlag 01 on IO %d entry %d promises an entry %d, which no frame can carry",
                                         frame.io, frame.entry, frame.entry + 1),
                                  frame.io});
        else
            m_promise = Promise{frame.io, frame.entry, at};
    }
}

void FrameDecoder::reportPause(Clock::time_point start)
{
    // Nothing is reported before the first frame or when the pause is at least kControllerPause.
    if (!m_lastFrameEnd || start - *m_lastFrameEnd >= kControllerPause) return;
    const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(start - *m_lastFrameEnd);
    m_listener.departure(
        {Departure::ShortPause,
         start,
         {},
         format("pause of %lld ms before this frame; the controller needs %lld ms",
                static_cast<long long>(pause.count()), static_cast<long long>(kControllerPause.count()))});
}

void FrameDecoder::closeOpen(bool inputEnded)
{
    switch (m_state) {
    case State::Idle: return;
    case State::Between: {
        m_state = State::Idle;
        std::string text = byteCount(m_count) + " between frames";
        // The count is the full m_count, while the bytes shown are cut to kReportedBytes; stray
        // bytes leave any promise open and do not move m_lastFrameEnd.
        m_listener.departure({Departure::BytesBetweenFrames, m_start, reportedBytes(), std::move(text), 0, m_count});
        m_bytes.clear();
        return;
    }
    case State::Rejected: closeAttempt(Departure::WrongHeaderByte, m_rejection); return;
    case State::InFrame: {
        const std::string ending = inputEnded ? ", then the input ended" : ", then silence";
        // Once the length byte is in, the text can state the full size, kHeaderSize plus the
        // length.
        if (m_bytes.size() > kLengthAt)
            closeAttempt(Departure::CutShort, "frame cut short: " + std::to_string(m_bytes.size()) + " of its " +
                                                  byteCount(kHeaderSize + m_bytes[kLengthAt]) + ending);
        else
            closeAttempt(Departure::CutShort,
                         "frame cut short: " + byteCount(m_bytes.size()) + " of its header" + ending);
        return;
    }
    }
}

Bytes FrameDecoder::reportedBytes()
{
    // Takes m_bytes by move; each caller clears it afterwards.
    Bytes bytes = std::move(m_bytes);
    if (bytes.size() > kReportedBytes) bytes.resize(kReportedBytes);
    return bytes;
}

void FrameDecoder::closeAttempt(Departure kind, const std::string& text)
{
    m_state = State::Idle;
    // A failed attempt breaks any open promise and is told as a frame that could not be read.
    settlePromise(0, 0, m_start);
    m_listener.departure({kind, m_start, reportedBytes(), text, 0, m_count});
    m_bytes.clear();
    // The failed attempt's last byte counts as a frame end for the next frame's pause check.
    m_lastFrameEnd = m_lastByte;
}

void FrameDecoder::settlePromise(int io, int entry, Clock::time_point at)
{
    if (!m_promise) return;
    const Promise promise = *m_promise;
    m_promise.reset();
    // Only the next entry of the same IO keeps a promise: IO 2 entry 5 is kept by IO 2 entry 6
    // alone.
    if (io == promise.io && entry == promise.entry + 1) return;
    const std::string instead = io != 0 ? format("IO %d entry %d came instead", io, entry)
                                        : std::string("a frame that could not be read came instead");
    m_listener.departure(
        {Departure::PromiseNotKept,
         at,
         {},
         format("MoreFlag 01 of IO %d entry %d promised entry %d; ", promise.io, promise.entry, promise.entry + 1) +
             instead,
         promise.io});
}

void FrameDecoder::tick(Clock::time_point now)
{
    if (m_state != State::Idle && m_lastByte && now - *m_lastByte >= kSilence) closeOpen(false);
    // A promise runs out only while no frame is being received, and the departure is stamped with
    // the moment it ran out, not with now.
    if (m_promise && (m_state == State::Idle || m_state == State::Between) && now - m_promise->madeAt >= kPromiseWait) {
        const Promise promise = *m_promise;
        m_promise.reset();
        m_listener.departure(
            {Departure::PromiseNotKept,
             promise.madeAt + kPromiseWait,
             {},
             format("MoreFlag 01 of IO %d entry %d promised entry %d, which did not come within %lld ms", promise.io,
                    promise.entry, promise.entry + 1, static_cast<long long>(kPromiseWait.count())),
             promise.io});
    }
}

void FrameDecoder::finish(Clock::time_point now)
{
    // inputEnded makes a cut-short frame read ", then the input ended".
    closeOpen(true);
    if (!m_promise) return;
    const Promise promise = *m_promise;
    m_promise.reset();
    m_listener.departure(
        {Departure::PromiseNotKept,
         now,
         {},
         format("MoreFlag 01 of IO %d entry %d promised entry %d, which had not come when the input ended", promise.io,
                promise.entry, promise.entry + 1),
         promise.io});
}

std::optional<Clock::time_point> FrameDecoder::nextDeadline() const
{
    std::optional<Clock::time_point> deadline;
    // The earlier of the silence deadline and the promise deadline; nullopt means nothing is
    // waiting to time out.
    if (m_state != State::Idle && m_lastByte) deadline = *m_lastByte + kSilence;
    if (m_promise && (m_state == State::Idle || m_state == State::Between)) {
        const Clock::time_point due = m_promise->madeAt + kPromiseWait;
        if (!deadline || due < *deadline) deadline = due;
    }
    return deadline;
}

}  // namespace tavrin::controller
