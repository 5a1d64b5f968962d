#pragma once
// The command lines of the three programs, read the one way through the
// system's getopt_long: "--name value", "--name=value", short forms that
// cluster ("-nq"), "-p value" and "-pvalue", and "--" after which nothing is
// an option. Each program gives a table of its options; nothing here knows
// the programs, and nothing here needs a display.

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// A command line that cannot be run; what() says why, in one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One option of a program.
struct CommandOption {
    const char* name;  // "port" for --port
    char letter = 0;   // 'p' for -p; 0: the long form only
    // nullptr: a switch, which takes no value. Otherwise the option takes a
    // value and this names it for the message when it is missing: "a value",
    // "a port name".
    const char* value = nullptr;
    std::function<void(const std::string& value)> take;  // called in the order given; may throw UsageError
    bool last = false;                                   // --help, --version: the words after it are not read at all
};

// Reads arguments (the words after the program's name) against options.
// Throws UsageError, naming the option by its long form, for:
// - an unknown option, and a long name given in part ("--dry" for
//   "--dry-run"): a script keeps working when options are added;
// - a switch given a value ("--dry-run=yes");
// - a value missing or empty;
// - a value in the next word that begins with "-" ("--port --dry-run"): that
//   is a forgotten value, not a port named "--dry-run". Such a value is given
//   attached: "--port=-x", "-p-x";
// - any word that is not an option, before or after "--": no program here
//   takes such words.
// Not thread-safe: getopt_long keeps its place in globals (optind), which
// this resets before and after, so that it can be called any number of
// times, a call that threw included.
void readCommandOptions(const std::vector<std::string>& arguments, std::span<const CommandOption> options);

// What a program prints on standard error for a usage error.
std::string usageErrorText(std::string_view program, std::string_view message);

}  // namespace tavrin
