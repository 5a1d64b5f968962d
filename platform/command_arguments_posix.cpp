#include "platform/command_arguments.h"

namespace tavrin {

// The bytes the user's shell passed, whatever their encoding: a file name
// is bytes on Linux, and one that is not UTF-8 still names its file.
std::vector<std::string> commandArguments(int argc, char* argv[])
{
    if (argc < 1) return {};
    return {argv + 1, argv + argc};
}

}  // namespace tavrin
