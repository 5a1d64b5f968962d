#include "platform/standard_streams.h"

namespace tavrin {

// Windows hands out handles, not the lowest free number: a port or file opened
// while a standard handle is missing never takes its place, and output to a
// missing one goes nowhere.
bool keepStandardStreamsOpen() { return true; }

}  // namespace tavrin
