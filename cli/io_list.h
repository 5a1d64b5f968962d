#pragma once
// The IOs of one run as the command line names them: one IO ("5"), a list
// and ranges ("1,3,5-8", "1-32").

#include <string>
#include <vector>

namespace tavrin::cli {

// The IOs named by text, in the order given. Throws UsageError for anything
// but numbers 1 to 32 and ranges low-high, or an IO named twice.
std::vector<int> parseIoList(const std::string& text);

// ios as a list in the same form, runs of three or more as ranges: "1-4,7,9".
std::string ioListText(const std::vector<int>& ios);

}  // namespace tavrin::cli
