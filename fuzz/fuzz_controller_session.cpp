// The virtual controller's session, as its program runs it, on any stream a
// line could carry with any pauses and any line settings of the sender's:
// whatever comes, every line it prints stays short (a burst is counted, not
// printed whole), the memory holds only IOs and entries that exist, and the
// end reports every IO it holds.
//
// Input: records of (gap in 10 ms steps, read length, settings) bytes, each
// followed by that many bytes of the line; settings 0 leaves the line's
// settings unknown, any other value is a sender's speed and stop bits.

#include "controller/session.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using namespace tavrin;
using namespace tavrin::controller;

constexpr std::array<int, 8> kSpeeds{1200, 2400, 4800, 9600, 19200, 38400, 115200, 0};

std::optional<LineSettings> settingsOf(std::uint8_t code)
{
    if (code == 0) return std::nullopt;
    LineSettings settings;
    settings.speed = kSpeeds[code & 7];
    settings.stopBits = (code & 8) ? 2 : 1;
    settings.hardwareFlow = (code & 16) != 0;
    settings.softwareFlow = (code & 32) != 0;
    settings.outputProcessing = (code & 64) != 0;
    return settings;
}

// A frame line with 255 data bytes is the longest there is.
constexpr std::size_t kLongestLine = 1200;

void checkLines(const std::string& text)
{
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        if (end - start > kLongestLine) std::abort();
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ostringstream out;
    Session session(out);
    Clock::time_point at = Clock::time_point{} + std::chrono::hours(1);
    std::size_t i = 0;
    while (i + 3 <= size) {
        at += std::chrono::milliseconds(data[i] * 10);
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 3);
        const std::optional<LineSettings> settings = settingsOf(data[i + 2]);
        i += 3;
        // As the program's watch does: what is due by now, then the bytes.
        for (std::optional<Clock::time_point> due = session.nextDeadline(); due && *due <= at;
             due = session.nextDeadline())
            session.tick(*due);
        session.receive(Bytes(data + i, data + i + length), at, settings, data[i - 3] == 0xFF ? 1 : 0);
        i += length;
        session.takeSequenceEnded();
    }
    session.finish(at);
    for (const auto& [io, memory] : session.memory().ios()) {
        if (io < 1 || io > kIoCount) std::abort();
        for (const auto& entry : memory.entries)
            if (entry && (entry->data.size() > 255 || baudRateOfCode(entry->baudCode) == 0)) std::abort();
        if (out.str().find("IO " + std::to_string(io) + ": last programmed ") == std::string::npos) std::abort();
    }
    checkLines(out.str());
    return 0;
}
