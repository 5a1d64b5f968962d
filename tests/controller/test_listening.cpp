// The virtual controller's watch over its line, on a pseudo-terminal of its
// own, with the stalls of a busy machine put in on purpose where they fall:
// in the handling of what was read (the output, a slow terminal) and in the
// writing of the memory (a slow disk, a lock that another program holds).
// Whatever stalls, a correctly paced run is judged correctly paced, the
// memory is written once a sequence ends rather than at every frame, and the
// closing line says whether it was kept.

#include "controller/listening.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::controller {
namespace {

using namespace std::chrono_literals;

// IO 5, entry n, 9600 baud, one data byte, with the MoreFlag given.
std::string frameFor(int entry, int moreFlag)
{
    return std::string{0x3B, 0x00, 0x07, static_cast<char>(moreFlag),    0x05, static_cast<char>(entry),
                       0x03, 0x01, 0x0D, static_cast<char>(0xA0 + entry)};
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// A stall of the given length the first time only.
std::function<void()> stallOnce(std::chrono::milliseconds length)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    return [done, length] {
        if (!done->exchange(true)) std::this_thread::sleep_for(length);
    };
}

class Listening : public testing::Test {
protected:
    void SetUp() override
    {
        m_line.emplace(ControllerLine::makeVirtual());
        m_sender = ::open(m_line->devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_sender, 0);
    }
    void TearDown() override
    {
        if (m_watch.joinable()) stop();
        ::close(m_sender);
    }

    void start(MemoryWrite write, ListeningHooks hooks = {})
    {
        // A stop of its own for each watch.
        ASSERT_EQ(::pipe(m_stop), 0);
        m_out.str({});
        m_err.str({});
        m_session.emplace(m_out);
        m_write = std::move(write);
        m_hooks = std::move(hooks);
        m_watch = std::thread([this] { m_end = listenOn(*m_line, m_stop[0], *m_session, m_write, m_err, m_hooks); });
    }
    ListeningEnd stop()
    {
        EXPECT_EQ(::write(m_stop[1], "x", 1), 1);
        m_watch.join();
        ::close(m_stop[0]);
        ::close(m_stop[1]);
        return m_end;
    }
    // The frames one after another, each `apart` after the start of the last.
    void send(const std::vector<std::string>& frames, std::chrono::milliseconds apart)
    {
        auto at = std::chrono::steady_clock::now();
        for (const std::string& frame : frames) {
            std::this_thread::sleep_until(at);
            ASSERT_EQ(::write(m_sender, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
            at += apart;
        }
        // Time to read the last before the stop comes.
        std::this_thread::sleep_for(200ms);
    }

    std::optional<ControllerLine> m_line;
    int m_sender = -1;
    int m_stop[2] = {-1, -1};
    std::ostringstream m_out;
    std::ostringstream m_err;
    std::optional<Session> m_session;
    MemoryWrite m_write;
    ListeningHooks m_hooks;
    std::thread m_watch;
    ListeningEnd m_end;
};

// Each frame ends its sequence (MoreFlag 00), so the memory is written after
// each; the frames are 700 ms apart, well over the 500 ms the controller
// needs. A stall of one second, in the handling or in the save, must not make
// the frame read after it look late and the next one early.
TEST_F(Listening, AStallInHandlingOrSavingNeverMakesACorrectlyPacedRunLookTooFast)
{
    const struct {
        const char* where;
        ListeningHooks hooks;
    } cases[] = {
        {"handling", {stallOnce(1000ms), {}}},
        {"saving", {{}, stallOnce(1000ms)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        start([](const ControllerMemory&) {}, c.hooks);
        send({frameFor(1, 0), frameFor(2, 0), frameFor(3, 0)}, 700ms);
        const ListeningEnd end = stop();
        EXPECT_FALSE(end.lineFailed);
        EXPECT_EQ(countOf(m_out.str(), " baud  MoreFlag 00 "), 3) << m_out.str();
        EXPECT_EQ(countOf(m_out.str(), "pause of"), 0) << m_out.str();
        EXPECT_EQ(m_session->departures(), 0);
    }
}

// A sequence of three frames (MoreFlag 01, 01, 00) is one change of the
// memory: written once it ends, whole, not once per frame.
TEST_F(Listening, TheMemoryIsWrittenWholeOnceItsSequenceEnds)
{
    std::mutex written;
    std::vector<std::size_t> entriesWritten;
    start([&](const ControllerMemory& memory) {
        std::size_t entries = 0;
        for (const auto& [io, held] : memory.ios())
            for (const auto& entry : held.entries) entries += entry.has_value();
        const std::lock_guard lock(written);
        entriesWritten.push_back(entries);
    });
    send({frameFor(1, 1), frameFor(2, 1), frameFor(3, 0)}, 700ms);
    EXPECT_TRUE(stop().saved);
    EXPECT_EQ(countOf(m_out.str(), "  ! "), 0) << m_out.str();
    ASSERT_FALSE(entriesWritten.empty());
    EXPECT_LE(entriesWritten.size(), 2u) << "written at every frame";
    for (const std::size_t entries : entriesWritten) EXPECT_EQ(entries, 3u) << "written before its sequence ended";
}

// A write that waits for a lock that another program holds, then fails: the
// frames are judged as they came, the failure is told (not at every frame),
// and the memory is written at the end once the lock is free; where it never
// is, the closing line says that the memory was not kept.
TEST_F(Listening, AWriteThatWaitsForAHeldLockAndFailsCostsNoFrameAndIsToldTruthfully)
{
    const struct {
        const char* lock;
        int failures;  // the writes that fail before the lock is free
        bool saved;
    } cases[] = {
        {"held throughout", 1000, false},
        {"freed before the end", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        std::atomic<int> writes = 0;
        std::mutex written;
        std::size_t entriesWritten = 0;
        start([&](const ControllerMemory& memory) {
            std::this_thread::sleep_for(600ms);
            if (writes++ < c.failures) throw std::runtime_error("Unable to write to memory.ini");
            std::size_t entries = 0;
            for (const auto& [io, held] : memory.ios())
                for (const auto& entry : held.entries) entries += entry.has_value();
            const std::lock_guard lock(written);
            entriesWritten = entries;
        });
        send({frameFor(1, 0), frameFor(2, 0), frameFor(3, 0)}, 700ms);
        const ListeningEnd end = stop();
        EXPECT_EQ(countOf(m_out.str(), " baud  MoreFlag 00 "), 3) << m_out.str();
        EXPECT_EQ(countOf(m_out.str(), "pause of"), 0) << m_out.str();
        EXPECT_EQ(end.saved, c.saved);
        const int told = countOf(m_err.str(), "tavrin-controller: Unable to write to memory.ini\n");
        EXPECT_GE(told, 1) << m_err.str();
        EXPECT_LE(told, 2) << m_err.str();
        const std::string closing = closingLine(*m_session, end, "memory.ini");
        if (c.saved) {
            EXPECT_EQ(entriesWritten, 3u) << "the memory written at the end is all of it";
            EXPECT_EQ(closing, "tavrin-controller: 3 frames, 0 departures; memory saved to memory.ini");
        } else {
            EXPECT_EQ(closing,
                      "tavrin-controller: 3 frames, 0 departures; the memory could not be saved to memory.ini");
        }
    }
}

}  // namespace
}  // namespace tavrin::controller
