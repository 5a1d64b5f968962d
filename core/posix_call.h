#pragma once
// System calls interrupted by a signal are simply made again.

#include <cerrno>

namespace tavrin::posix {

template <typename Call>
auto retryOnEintr(Call call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

}  // namespace tavrin::posix
