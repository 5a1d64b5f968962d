// The virtual controller's decoder on any stream a line could carry, cut into
// reads with any gaps: every byte is accounted for once, in order, by a frame
// or a report, and a tick at a deadline always moves the deadline on.
//
// Input: pairs of (gap in ms, read length) bytes, each followed by that many
// bytes of the line.

#include "controller/frame_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace tavrin::controller;

class ByteKeeper final : public FrameListener {
public:
    void frameReceived(const Frame& frame) override { seen.insert(seen.end(), frame.bytes.begin(), frame.bytes.end()); }
    void departure(const Report& report) override { seen.insert(seen.end(), report.bytes.begin(), report.bytes.end()); }
    Bytes seen;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteKeeper keeper;
    FrameDecoder decoder(keeper);
    Bytes fed;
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
        decoder.feed(bytes, at);
        fed.insert(fed.end(), bytes.begin(), bytes.end());
    }
    decoder.finish(at);
    if (decoder.nextDeadline() || keeper.seen != fed) std::abort();
    return 0;
}
