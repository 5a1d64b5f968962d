// The virtual controller's decoder on any stream a line could carry, cut into
// reads with any gaps: every byte is accounted for once, in order, by a frame
// or a report (a long burst's report keeps its first bytes and counts the
// rest), and a tick at a deadline always moves the deadline on.
//
// Input: pairs of (gap in ms, read length) bytes, each followed by that many
// bytes of the line.

#include "controller/frame_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace tavrin::controller;

// Follows the stream fed: each frame and report must be the bytes that come
// next in it.
class ByteKeeper final : public FrameListener {
public:
    void frameReceived(const Frame& frame) override { account(frame.bytes, frame.bytes.size()); }
    void departure(const Report& report) override
    {
        if (report.bytes.size() > kReportedBytes) std::abort();
        account(report.bytes, std::max(report.count, report.bytes.size()));
    }
    void account(const Bytes& kept, std::size_t count)
    {
        if (count < kept.size() || position + count > fed.size() ||
            !std::equal(kept.begin(), kept.end(), fed.begin() + static_cast<std::ptrdiff_t>(position)))
            std::abort();
        position += count;
    }
    Bytes fed;
    std::size_t position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteKeeper keeper;
    FrameDecoder decoder(keeper);
    Clock::time_point at{};
    std::size_t i = 0;
    while (i + 2 <= size) {
        at += std::chrono::milliseconds(data[i] * 10);
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
        i += 2;
        for (;;) {
            const std::optional<Clock::time_point> deadline = decoder.nextDeadline();
            if (!deadline || *deadline > at) break;
            decoder.tick(*deadline);
            if (decoder.nextDeadline() && *decoder.nextDeadline() <= *deadline) std::abort();
        }
        const Bytes bytes(data + i, data + i + length);
        i += length;
        keeper.fed.insert(keeper.fed.end(), bytes.begin(), bytes.end());
        decoder.feed(bytes, at);
    }
    decoder.finish(at);
    if (decoder.nextDeadline() || keeper.position != keeper.fed.size()) std::abort();
    return 0;
}
