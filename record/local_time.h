#pragma once
// Internal to the run record: the local time, which each system tells in
// its own way.

#include <ctime>

namespace tavrin {

// The local time of seconds, into local; returns its offset from UTC in minutes.
long localTime(std::time_t seconds, std::tm& local);

}  // namespace tavrin
