#include "cli/exit_status.h"

#include <algorithm>
#include <iterator>

namespace tavrin::cli {

ExitStatus worseStatus(ExitStatus a, ExitStatus b)
{
    // From the status that tells least of what went wrong to the one that
    // tells most; the others (usage, a port not opened) end a run before any
    // IO is tried.
    static constexpr ExitStatus kOrder[] = {kAllSent, kNothingToSend, kEntryRefused, kWriteFailed, kInterrupted};
    const auto rank = [](ExitStatus s) {
        return std::find(std::begin(kOrder), std::end(kOrder), s) - std::begin(kOrder);
    };
    return rank(a) >= rank(b) ? a : b;
}

}  // namespace tavrin::cli
