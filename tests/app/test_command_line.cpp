// The program's command line: what each option asks for, and what the built
// program prints and returns for the options that must work with no display
// and without opening a port or a window.

#include "app/start_options.h"

#include "spawned_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing_support::SpawnedProgram;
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
        {{"-p", "COM3"}, Action::Run, "COM3"},
        {{"-pttyUSB0"}, Action::Run, "ttyUSB0"},
        {{"--port", "COM3", "--"}, Action::Run, "COM3"},
        {{"--port", "COM3", "--port", "COM4"}, Action::Run, "COM4"},  // the last one given
        {{"--help"}, Action::ShowHelp, nullptr},
        {{"-h"}, Action::ShowHelp, nullptr},
        {{"--version"}, Action::ShowVersion, nullptr},
        {{"-V"}, Action::ShowVersion, nullptr},
        {{"--version", "--bogus"}, Action::ShowVersion, nullptr},
        {{"--port", "COM3", "--help"}, Action::ShowHelp, "COM3"},
        {{"--port"}, Action::Fail, nullptr},
        {{"--port="}, Action::Fail, nullptr},
        {{"--port", ""}, Action::Fail, nullptr},
        {{"--port", "--help"}, Action::Fail, nullptr},  // a forgotten name, not a port "--help"
        {{"-p", "-h"}, Action::Fail, nullptr},
        {{"--", "--help"}, Action::Fail, nullptr},
        {{"--por", "COM3"}, Action::Fail, nullptr},
        {{"--bogus"}, Action::Fail, nullptr},
        // Qt's own options are not the program's: read as -p with "latform"
        // attached, the word after it is then refused.
        {{"-platform", "offscreen"}, Action::Fail, "latform"},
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

// Runs the program with words, with no display: neither DISPLAY,
// WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set, so a program that made its
// application object would stop on the missing display.
struct NoDisplayRun {
    explicit NoDisplayRun(const std::vector<std::string>& words)
        : program(TAVRIN_PROGRAM, words,
                  {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
                  dir.path()),
          status(program.wait())
    {}
    TempDir dir;
    SpawnedProgram program;
    int status;
};

TEST(ProgramCommandLine, HelpVersionAndMistakesAnswerWithoutADisplay)
{
    const std::string usage = usageText();
    const struct {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string errStart;  // standard error up to the pointer to --help, which follows when it is not empty
    } cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--version"}, 0, "tavrin " TAVRIN_VERSION "\n", ""},
        {{"-V"}, 0, "tavrin " TAVRIN_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "tavrin: unknown option '--bogus'\n"},
        {{"--port"}, 2, "", "tavrin: --port needs a port name\n"},
        {{"--port", "--dry-run"},
         2,
         "",
         "tavrin: --port needs a port name, not '--dry-run' (a value that begins with '-' is written "
         "--port=--dry-run)\n"},
        {{"COM3"}, 2, "", "tavrin: unexpected argument 'COM3'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        const NoDisplayRun run(c.words);
        EXPECT_EQ(run.status, c.status) << run.program.err();
        EXPECT_EQ(run.program.out(), c.out);
        EXPECT_EQ(run.program.err(), c.errStart.empty() ? "" : c.errStart + "Try 'tavrin --help'.\n");
    }
    EXPECT_NE(usage.find("--port NAME"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
