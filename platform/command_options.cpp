#include "platform/command_options.h"

#include <getopt.h>

#include <cstring>

namespace tavrin {
namespace {

// getopt_long answers a long option with its val: these lie above every
// character, so that they never meet a short form's letter.
constexpr int kLongCodes = 256;

// getopt_long's globals, set for one reading and left so that the next one,
// of this or any other table, starts afresh: optind 0 makes glibc forget the
// place inside a cluster of short options (which points into our words).
class GetoptReading {
public:
    GetoptReading() : m_opterr(opterr)
    {
        opterr = 0;  // the messages are ours, in the programs' style
        optind = 0;
    }
    ~GetoptReading()
    {
        optind = 0;
        opterr = m_opterr;
    }
    GetoptReading(const GetoptReading&) = delete;
    GetoptReading& operator=(const GetoptReading&) = delete;

private:
    int m_opterr;
};

std::string longForm(const CommandOption& option) { return std::string("--") + option.name; }

// The word's option name as written, without "=value".
std::string writtenName(const char* word)
{
    const std::string text = word;
    return text.substr(0, text.find('='));
}

const CommandOption* byCode(std::span<const CommandOption> options, int code)
{
    if (code >= kLongCodes && code - kLongCodes < static_cast<int>(options.size()))
        return &options[static_cast<std::size_t>(code - kLongCodes)];
    for (const CommandOption& option : options)
        if (option.letter != 0 && option.letter == code) return &option;
    return nullptr;
}

}  // namespace

void readCommandOptions(const std::vector<std::string>& arguments, std::span<const CommandOption> options)
{
    // getopt_long wants writable words and a name in front.
    std::vector<std::string> words{"program"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // "-": words that are not options come back in their place, not moved
    // to the end, so that the first mistake is the one told; ":": a missing
    // value is told apart from an unknown option.
    std::string shortForms = "-:";
    std::vector<option> longForms;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const CommandOption& each = options[i];
        if (each.letter != 0) shortForms += each.value ? std::string{each.letter, ':'} : std::string{each.letter};
        longForms.push_back(
            {each.name, each.value ? required_argument : no_argument, nullptr, kLongCodes + static_cast<int>(i)});
    }
    longForms.push_back({nullptr, 0, nullptr, 0});

    const GetoptReading reading;
    for (;;) {
        const int wordBefore = optind < 1 ? 1 : optind;
        const int code = getopt_long(argc, argv.data(), shortForms.c_str(), longForms.data(), nullptr);
        if (code == -1) break;
        if (code == 1) throw UsageError("unexpected argument '" + std::string(optarg) + "'");
        if (code == '?') {
            if (const CommandOption* known = byCode(options, optopt))
                throw UsageError(longForm(*known) + " takes no value");
            if (optopt != 0) throw UsageError("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
            throw UsageError("unknown option '" + writtenName(argv[static_cast<std::size_t>(optind - 1)]) + "'");
        }
        const CommandOption* given = byCode(options, code == ':' ? optopt : code);
        if (given == nullptr) throw UsageError("unknown option");  // getopt_long answered outside the table
        if (code == ':') throw UsageError(longForm(*given) + " needs " + given->value);
        // getopt_long takes a long name given in part for the whole one.
        if (code >= kLongCodes) {
            const std::string written = writtenName(argv[static_cast<std::size_t>(wordBefore)]);
            if (written != longForm(*given))
                throw UsageError("unknown option '" + written + "' (write options in full: " + longForm(*given) + ")");
        }
        std::string value;
        if (given->value) {
            value = optarg;
            if (value.empty()) throw UsageError(longForm(*given) + " needs " + given->value);
            // optarg is the whole next word only when the value was not attached.
            const bool ownWord = optarg == argv[static_cast<std::size_t>(optind - 1)];
            if (ownWord && value.front() == '-')
                throw UsageError(longForm(*given) + " needs " + given->value + ", not '" + value +
                                 "' (a value that begins with '-' is written " + longForm(*given) + "=" + value + ")");
        }
        if (given->take) given->take(value);
        if (given->last) return;
    }
    if (optind < argc) throw UsageError("unexpected argument '" + words[static_cast<std::size_t>(optind)] + "'");
}

std::string usageErrorText(std::string_view program, std::string_view message)
{
    std::string text(program);
    text.append(": ").append(message).append("\nTry '").append(program).append(" --help'.\n");
    return text;
}

}  // namespace tavrin
