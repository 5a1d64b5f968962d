#pragma once
// What each system tells in its own way: the local time, this process, which
// paths are whole as they are spelled, and the environment's variables.

#include <ctime>
#include <filesystem>
#include <string>

namespace tavrin {

// The local time of seconds, into local; returns its offset from UTC in minutes.
long localTime(std::time_t seconds, std::tm& local);

// This process's number, which tells runs started in the same millisecond apart.
unsigned long processId();

// Whether path names something by the system's own spelling that no folder
// can change (Windows' device namespace, \\.\COM3), to be recorded as it is
// rather than made absolute.
bool wholeAsSpelled(const std::filesystem::path& path);

// The value of the environment variable name, in UTF-8; "" when it is not set.
std::string environmentValue(const char* name);

}  // namespace tavrin
