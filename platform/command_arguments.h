#pragma once
// The program's arguments as the user typed them. Inside the programs text
// is UTF-8; Windows hands a program its arguments as UTF-16, and the narrow
// argv its C runtime makes of them is in the ANSI code page, which loses
// every character that code page lacks (C:\Users\张三\Save.ini on a
// Western system). Linux hands them over as bytes, kept as they are.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The arguments after the program's name, as UTF-8: on Windows read again
// from the process's UTF-16 command line by the system's own rules
// (CommandLineToArgvW), on Linux argv as it is. argc and argv are main's;
// they stand where the command line cannot be read.
std::vector<std::string> commandArguments(int argc, char* argv[]);

// The path that UTF-8 text names (an argument, a line of a file). A path
// made straight from a std::string is read in the C library's narrow
// encoding on Windows, never UTF-8; on Linux both are the bytes as they are.
inline std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace tavrin
