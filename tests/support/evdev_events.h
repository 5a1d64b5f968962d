#pragma once
// Input events as Qt's evdev input plugins read them from a device file; the
// tests write them to a pipe that stands in for the device. Without Qt, so
// that a test of the built program clicks the same way as one inside the
// application.

#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

namespace tavrin::testing_support {

struct EvdevEvent {
    int type;
    int code;
    int value;
};

// Further than any screen reaches: the mouse plugin keeps the pointer on the
// screen, so a move this far brings it to the top-left corner from wherever
// it was.
inline constexpr int kFarAway = 100000;

// One write, so that the plugin reads whole events (a pipe takes up to
// PIPE_BUF bytes at once); false when not all of them were written.
inline bool writeEvdevEvents(int fd, const std::vector<EvdevEvent>& events)
{
    std::vector<input_event> raw;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    for (const EvdevEvent& e : events) {
        input_event event{};
        event.time = now;
        event.type = static_cast<__u16>(e.type);
        event.code = static_cast<__u16>(e.code);
        event.value = e.value;
        raw.push_back(event);
    }
    const auto size = static_cast<ssize_t>(raw.size() * sizeof(input_event));
    return ::write(fd, raw.data(), static_cast<size_t>(size)) == size;
}

// The left button pressed and released at a point of the screen.
inline std::vector<EvdevEvent> leftClickAt(int x, int y)
{
    return {{EV_REL, REL_X, -kFarAway}, {EV_REL, REL_Y, -kFarAway}, {EV_SYN, SYN_REPORT, 0}, {EV_REL, REL_X, x},
            {EV_REL, REL_Y, y},         {EV_SYN, SYN_REPORT, 0},    {EV_KEY, BTN_LEFT, 1},   {EV_SYN, SYN_REPORT, 0},
            {EV_KEY, BTN_LEFT, 0},      {EV_SYN, SYN_REPORT, 0}};
}

}  // namespace tavrin::testing_support
