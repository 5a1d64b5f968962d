// The program's command line: what each option asks for, and what the built
// program prints and returns for the options that must work with no display
// and without opening a port or a window.

#include "app/start_options.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace tavrin {
namespace {

using testing_support::TempDir;
using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> words)
{
    words.insert(words.begin(), "tavrin");
    return parseCommandLine(static_cast<int>(words.size()), words.data());
}

TEST(CommandLine, EachFormOfTheOptions)
{
    const struct {
        std::vector<const char*> words;
        Action action;
        const char* port;  // nullptr: none given
    } cases[] = {
        {{}, Action::Run, nullptr},
        {{"--port", "COM3"}, Action::Run, "COM3"},
        {{"--port", "ttyUSB0"}, Action::Run, "ttyUSB0"},
        {{"--port=/dev/ttyACM0"}, Action::Run, "/dev/ttyACM0"},
        {{"--port", "COM3", "--port", "COM4"}, Action::Run, "COM4"},  // the last one given
        {{"--help"}, Action::ShowHelp, nullptr},
        {{"-h"}, Action::ShowHelp, nullptr},
        {{"--version"}, Action::ShowVersion, nullptr},
        {{"--version", "--bogus"}, Action::ShowVersion, nullptr},
        {{"--port", "COM3", "--help"}, Action::ShowHelp, "COM3"},
        {{"--port"}, Action::Fail, nullptr},
        {{"--port="}, Action::Fail, nullptr},
        {{"--port", ""}, Action::Fail, nullptr},
        {{"--port", "--help"}, Action::Fail, nullptr},  // a forgotten name, not a port "--help"
        {{"--bogus"}, Action::Fail, nullptr},
        {{"-platform", "offscreen"}, Action::Fail, nullptr},
        {{"COM3"}, Action::Fail, nullptr},
        {{"--bogus", "--help"}, Action::Fail, nullptr},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* word : c.words) shown += std::string(word) + " ";
        SCOPED_TRACE(shown);
        const CommandLine command = parse(c.words);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.options.port.value_or("(none)"), c.port ? c.port : "(none)");
        EXPECT_EQ(command.error.empty(), c.action != Action::Fail);
        EXPECT_EQ(command.error.find('\n'), std::string::npos) << "the error is one line";
    }
}

struct Outcome {
    int status = -1;  // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with words, with no display: neither DISPLAY,
// WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set, so a program that made its
// application object would stop on the missing display.
Outcome runProgram(const std::vector<std::string>& words)
{
    const TempDir dir;
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")
            || entry.starts_with("QT_QPA_PLATFORM="))
            continue;
        environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvWords{TAVRIN_PROGRAM};
    argvWords.insert(argvWords.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : argvWords) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string outPath = dir / "out", errPath = dir / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (spawned != 0) return outcome;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.out = fileText(outPath);
    outcome.err = fileText(errPath);
    return outcome;
}

TEST(ProgramCommandLine, HelpVersionAndMistakesAnswerWithoutADisplay)
{
    const std::string usage = usageText();
    const struct {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string errStart;  // the start of standard error; then the usage when it is not empty
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--version"}, 0, "tavrin " TAVRIN_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "tavrin: unknown option --bogus\n"},
        {{"--port"}, 2, "", "tavrin: option --port needs a port name\n"},
        {{"COM3"}, 2, "", "tavrin: unexpected argument COM3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        const Outcome outcome = runProgram(c.words);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.errStart.empty() ? "" : c.errStart + usage);
    }
    EXPECT_NE(usage.find("--port NAME"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
