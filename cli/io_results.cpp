/*
 * Turns each IO's IoResult into the words a person reads, and a unit's results into one verdict
 * line. ioEndWord gives the bare word for an end, and ioResultText gives the full line of one IO.
 * verdictText uses unitProgrammed to choose between a PROGRAMMED total and a NOT PROGRAMMED list.
 * That list is built from inBrief for each IO that went wrong, plus one ioListText entry for all
 * the IOs not reached. Every function reads only its arguments, so no state is shared.
 */
#include "cli/io_results.h"

#include "cli/io_list.h"
#include "cli/run_report.h"

#include <algorithm>

namespace tavrin::cli {
namespace {

// A verdict names this many IOs that were not programmed at most: a person
// reads it at a glance, and the lines of the IOs above it tell the rest.
constexpr std::size_t kNamedInVerdict = 3;

// Gives the bare count when every frame went, else "done of all": framesOf(1, 2) gives "1 of "
// followed by framesText(2).
std::string framesOf(int done, int all)
{
    return done == all ? framesText(all) : std::to_string(done) + " of " + framesText(all);
}

// "IO 2 refused (entry 1: no baud rate chosen)".
std::string inBrief(const IoResult& result)
{
    // Refused and Failed add the entry and a reason: the refusal's short gloss or the failure's
    // message. Skipped adds its gloss and Interrupted adds the frames sent. Programmed and
    // NotReached stay as the bare words.
    std::string text = "IO " + std::to_string(result.io) + " " + ioEndWord(result.end);
    switch (result.end) {
    case IoEnd::Refused: return text + " (entry " + std::to_string(result.entry) + ": " + result.gloss + ")";
    case IoEnd::Failed: return text + " (entry " + std::to_string(result.entry) + ": " + result.message + ")";
    case IoEnd::Skipped: return text + " (" + result.gloss + ")";
    case IoEnd::Interrupted: return text + " (" + framesOf(result.framesSent, result.frameCount) + " sent)";
    case IoEnd::Programmed:
    case IoEnd::NotReached: break;
    }
    return text;
}

}  // namespace

const char* ioEndWord(IoEnd end)
{
    switch (end) {
    case IoEnd::Programmed: return "programmed";
    case IoEnd::Skipped: return "skipped";
    case IoEnd::Refused: return "refused";
    case IoEnd::Failed: return "failed";
    case IoEnd::Interrupted: return "interrupted";
    case IoEnd::NotReached: break;
    }
    // NotReached breaks out of the switch, so this return covers it and any value outside the
    // enum.
    return "not reached";
}

std::string ioResultText(const IoResult& result, bool dryRun)
{
    // The frames before the end out of all the IO's included entries.
    const std::string sent = std::to_string(result.framesSent) + " of " + framesText(result.frameCount) +
                             (dryRun ? " would be sent" : " sent");
    // Built for every end, though only Refused and Failed use it.
    const std::string entry = "entry " + std::to_string(result.entry) + ", ";
    switch (result.end) {
    // A programmed IO shows frameCount, its whole count of included entries, rather than
    // framesSent.
    case IoEnd::Programmed: return (dryRun ? "would be programmed: " : "programmed: ") + framesText(result.frameCount);
    case IoEnd::Skipped: return "skipped: " + result.message;
    case IoEnd::Refused: return "refused: " + entry + sent;
    case IoEnd::Failed: return "failed: " + entry + sent;
    case IoEnd::Interrupted: return "interrupted: " + sent;
    case IoEnd::NotReached: break;
    }
    return "not reached";
}

bool unitProgrammed(const std::vector<IoResult>& results)
{
    // all_of is true for an empty vector, so a unit with no IOs counts as programmed.
    return std::all_of(results.begin(), results.end(),
                       [](const IoResult& result) { return result.end == IoEnd::Programmed; });
}

std::string verdictText(const std::vector<IoResult>& results)
{
    if (unitProgrammed(results)) {
        int frames = 0;
        // Sums framesSent over all IOs: IOs of 1 and 2 frames give "PROGRAMMED (2 IOs, " followed
        // by framesText(3) and ")".
        for (const IoResult& result : results) frames += result.framesSent;
        return "PROGRAMMED (" + std::to_string(results.size()) + (results.size() == 1 ? " IO, " : " IOs, ") +
               framesText(frames) + ")";
    }
    // The IOs not reached go together, as one range of the list.
    std::vector<std::string> named;
    // IOs not reached are gathered apart, so they become a single entry of named after all the
    // others, whatever their place in results.
    std::vector<int> notReached;
    for (const IoResult& result : results) {
        // Programmed IOs are left out, so only the IOs that went wrong are named.
        if (result.end == IoEnd::NotReached)
            notReached.push_back(result.io);
        else if (result.end != IoEnd::Programmed)
            named.push_back(inBrief(result));
    }
    if (!notReached.empty())
        named.push_back((notReached.size() == 1 ? "IO " : "IOs ") + ioListText(notReached) + " not reached");
    std::string text = "NOT PROGRAMMED: ";
    // Only the first kNamedInVerdict entries are joined with ", ".
    for (std::size_t i = 0; i < named.size() && i < kNamedInVerdict; ++i) text += (i > 0 ? ", " : "") + named[i];
    // Five entries give the first three, then " and 2 more"; exactly three give no suffix.
    if (named.size() > kNamedInVerdict) text += " and " + std::to_string(named.size() - kNamedInVerdict) + " more";
    return text;
}

}  // namespace tavrin::cli
