#include "platform/command_arguments.h"

#include "platform/windows_call.h"

#include <shellapi.h>

namespace tavrin {

// CommandLineToArgvW splits as the C runtime splits argv (quotes, and the
// backslashes before them), so the two agree on every argument but for the
// characters the ANSI code page lacks.
std::vector<std::string> commandArguments(int argc, char* argv[])
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return argc < 1 ? std::vector<std::string>() : std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(win::toUtf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

}  // namespace tavrin
