// The status of a run of several IOs from the statuses of its IOs (and
// units), in each order: the precedence that --help, the manual page and
// cli/exit_status.h give.

#include "cli/exit_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tavrin::cli {
namespace {

TEST(ExitStatus, ARunEndsWithTheFirstOf130And5And4And6ThatHappenedAndWith0OnlyWhenNothingDid)
{
    struct Case {
        std::vector<ExitStatus> happened;
        ExitStatus status;
    };
    const std::vector<Case> cases{
        {{kAllSent}, kAllSent},
        {{kAllSent, kAllSent}, kAllSent},
        {{kAllSent, kNothingToSend}, kNothingToSend},
        {{kEntryRefused, kNothingToSend}, kEntryRefused},
        {{kEntryRefused, kAllSent, kNothingToSend}, kEntryRefused},
        {{kWriteFailed, kEntryRefused}, kWriteFailed},
        {{kWriteFailed, kNothingToSend, kAllSent}, kWriteFailed},
        {{kInterrupted, kWriteFailed}, kInterrupted},
        {{kInterrupted, kEntryRefused, kNothingToSend}, kInterrupted},
        {{kNothingToSend, kEntryRefused, kWriteFailed, kInterrupted, kAllSent}, kInterrupted},
    };
    for (const Case& c : cases) {
        std::vector<ExitStatus> order = c.happened;
        std::sort(order.begin(), order.end());
        do {
            ExitStatus status = kAllSent;
            for (const ExitStatus s : order) status = worseStatus(status, s);
            std::string shown;
            for (const ExitStatus s : order) shown += std::to_string(s) + " ";
            EXPECT_EQ(status, c.status) << shown;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

}  // namespace
}  // namespace tavrin::cli
