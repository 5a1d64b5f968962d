#pragma once
// What became of each IO of a run of tavrin-program, and of each controller
// (unit) of a --repeat session: one value that the lines for the user, the
// record of runs and the JSON Lines are all told from, so that they never
// disagree.

#include <string>
#include <vector>

namespace tavrin::cli {

enum class IoEnd {
    Programmed,   // every included entry sent
    Skipped,      // nothing to send: no section, or none of its entries included
    Refused,      // an included entry refused; the frames before it sent
    Failed,       // a write failed
    Interrupted,  // a stop cut it short
    NotReached,   // the run ended before it
};

struct IoResult {
    int io = 0;
    std::string section;
    IoEnd end = IoEnd::NotReached;
    int framesSent = 0;
    int frameCount = 0;   // its included entries
    int entry = 0;        // the entry refused or whose write failed; 0 for none
    std::string message;  // the refusal's own text, the failure, or why the IO was skipped
    std::string gloss;    // the refusal's English gloss, or why it was skipped in brief
};

// "programmed", "skipped", "refused", "failed", "interrupted", "not reached".
const char* ioEndWord(IoEnd end);

// The line of the IO without its number: "programmed: 2 frames", "skipped:
// no section IO3 in /x/Save.ini", "refused: entry 1, 0 of 1 frame sent",
// "failed: entry 2, 1 of 2 frames sent", "interrupted: 1 of 2 frames sent",
// "not reached"; a dry run's "would be programmed: 2 frames", "refused:
// entry 1, 0 of 1 frame would be sent".
std::string ioResultText(const IoResult& result, bool dryRun = false);

// A unit is programmed when every IO asked for was.
bool unitProgrammed(const std::vector<IoResult>& results);

// The verdict on one controller, one line that stands out: "PROGRAMMED (32
// IOs, 48 frames)", or "NOT PROGRAMMED: " and the IOs that were not, each with
// why in brief ("IO 2 refused (entry 1: no baud rate chosen)", "IO 3 skipped
// (no section IO3)", "IOs 4-32 not reached"), the first few of them and how
// many more.
std::string verdictText(const std::vector<IoResult>& results);

}  // namespace tavrin::cli
