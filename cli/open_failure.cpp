/*
 * Builds the one-line message for a port that would not open, preferring strerror of the failure's
 * error number to its own text.
 */
#include "open_failure.h"

#include "run_report.h"

#include <cstring>

namespace tavrin::cli {

std::string openFailureLine(const std::string& devicePath, const EComPort& failure)
{
    const std::string reason = failure.errorNumber() > 0 ? std::strerror(failure.errorNumber()) : failure.what();
    return std::string(kProgramName) + ": cannot open " + devicePath + ": " + reason;
}

}  // namespace tavrin::cli
