// The program's command line: what each option asks for, and what the built
// program prints and returns for the options that must work with no display
// and without opening a port or a window.

#include "app/start_options.h"

#include "pseudo_terminal.h"
#include "spawned_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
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
        {{"-platform", "offscreen", "-pttyUSB0"}, Action::Run, "ttyUSB0"},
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
        {{"-p", "-platform"}, Action::Fail, nullptr},
        {{"--", "--help"}, Action::Fail, nullptr},
        {{"--por", "COM3"}, Action::Fail, nullptr},
        {{"--bogus"}, Action::Fail, nullptr},
        // Qt's option without its value is not -p with "latform" attached.
        {{"-platform"}, Action::Fail, nullptr},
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

// Qt's own options are handed to the application object as they were given,
// each with its value, and never read as the program's.
TEST(CommandLine, QtsOwnOptionsGoToQt)
{
    using Words = std::vector<std::string>;
    const struct {
        std::vector<const char*> words;
        Words qt;
        const char* port;  // nullptr: none given
    } cases[] = {
        {{"-platform", "offscreen"}, {"-platform", "offscreen"}, nullptr},
        {{"-platform", "offscreen", "-style", "fusion"}, {"-platform", "offscreen", "-style", "fusion"}, nullptr},
        {{"--platform", "xcb", "-p", "COM3"}, {"--platform", "xcb"}, "COM3"},
        {{"-style=fusion", "--port", "ttyUSB0", "-reverse"}, {"-style=fusion", "-reverse"}, "ttyUSB0"},
        {{"-session", "10d2e3f4_1"}, {"-session", "10d2e3f4_1"}, nullptr},
        {{"-display", ":1", "-name", "bench", "-title", "T"},
         {"-display", ":1", "-name", "bench", "-title", "T"},
         nullptr},
        {{"-qwindowgeometry", "838x480+10+10", "-qwindowtitle", "x"},
         {"-qwindowgeometry", "838x480+10+10", "-qwindowtitle", "x"},
         nullptr},
        {{"-platformtheme", "gtk3", "-plugin", "evdevmouse", "-geometry", "+0+0"},
         {"-platformtheme", "gtk3", "-plugin", "evdevmouse", "-geometry", "+0+0"},
         nullptr},
        {{"-stylesheet", "a.qss", "-widgetcount", "-sync"}, {"-stylesheet", "a.qss", "-widgetcount", "-sync"}, nullptr},
        // A value that looks like an option is still Qt's to judge.
        {{"-qwindowgeometry", "-0-0"}, {"-qwindowgeometry", "-0-0"}, nullptr},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* word : c.words) shown += std::string(word) + " ";
        SCOPED_TRACE(shown);
        const CommandLine command = parse(c.words);
        EXPECT_EQ(command.action, Action::Run) << command.error;
        EXPECT_EQ(command.qtArguments, c.qt);
        EXPECT_EQ(command.options.port.value_or("(none)"), c.port ? c.port : "(none)");
    }
    // After "--" nothing is an option, Qt's included.
    EXPECT_EQ(parse({"--", "-platform", "xcb"}).action, Action::Fail);
    EXPECT_EQ(parse({"-platform"}).error, "-platform needs a value");
}

TEST(CommandLine, LanguageOfTheWindow)
{
    const struct {
        std::vector<const char*> words;
        const char* language;  // nullptr: none asked for, or a failure
    } cases[] = {
        {{}, nullptr},
        {{"--lang", "en"}, "en"},
        {{"--lang=en_GB.UTF-8"}, "en"},
        {{"--lang", "zh"}, "zh"},
        {{"--lang", "zh_CN"}, "zh"},
        {{"--lang", "fr"}, nullptr},
        {{"--lang"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.back());
        const CommandLine command = parse(c.words);
        EXPECT_EQ(command.options.language.value_or("(none)"), c.language ? c.language : "(none)");
    }
    EXPECT_EQ(parse({"--lang", "fr"}).action, Action::Fail);
    EXPECT_EQ(parse({"--lang", "fr"}).error, "unknown language 'fr' for --lang (en or zh)");
    EXPECT_EQ(languageCode("EN"), "en");
    EXPECT_EQ(languageCode("C"), std::nullopt);
    EXPECT_EQ(languageCode(""), std::nullopt);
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
        {{"-platform"}, 2, "", "tavrin: -platform needs a value\n"},
        {{"--lang", "fr"}, 2, "", "tavrin: unknown language 'fr' for --lang (en or zh)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.front());
        const NoDisplayRun run(c.words);
        EXPECT_EQ(run.status, c.status) << run.program.err();
        EXPECT_EQ(run.program.out(), c.out);
        EXPECT_EQ(run.program.err(), c.errStart.empty() ? "" : c.errStart + "Try 'tavrin --help'.\n");
    }
    EXPECT_NE(usage.find("--port NAME"), std::string::npos);
    EXPECT_NE(usage.find("in place of the remembered port or COM1"), std::string::npos);
    EXPECT_NE(usage.find("--lang"), std::string::npos);
}

// The program takes Qt's own options, as a desktop session that restores it
// or a user who picks a style gives them: it starts, on the port it is given
// (whose line settings show that it opened it), and Qt heard the options.
TEST(ProgramCommandLine, StartsWithQtsOwnOptions)
{
    const struct {
        std::vector<std::string> qtWords;
        const char* qtSays;  // on standard error, proof that Qt read the options; nullptr for none
    } cases[] = {
        {{"-platform", "offscreen", "-style", "fusion"}, nullptr},
        {{"-platform", "offscreen", "-style", "no-such-style"}, "no-such-style"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qtWords.back());
        const testing_support::Pty line;
        ::fcntl(line.master, F_SETFD, FD_CLOEXEC);
        ::fcntl(line.slave, F_SETFD, FD_CLOEXEC);
        const TempDir dir;
        std::vector<std::string> words = c.qtWords;
        words.insert(words.end(), {"--port", line.path});
        SpawnedProgram program(TAVRIN_PROGRAM, words,
                               {{"DISPLAY", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"QT_QPA_PLATFORM", std::nullopt},
                                {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                {"XDG_STATE_HOME", (dir.path() / "state").string()}},
                               dir.path());
        // Opened, the line runs at 9600 bit/s; a pseudo-terminal starts at 38400.
        bool opened = false;
        for (int i = 0; i < 3000 && !opened; ++i) {
            termios settings{};
            opened = ::tcgetattr(line.slave, &settings) == 0 && ::cfgetospeed(&settings) == B9600;
            if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(opened) << program.err();
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(), 128 + SIGTERM) << program.err();
        EXPECT_EQ(program.err().find("unexpected argument"), std::string::npos) << program.err();
        if (c.qtSays) {
            EXPECT_NE(program.err().find(c.qtSays), std::string::npos) << program.err();
        }
    }
}

}  // namespace
}  // namespace tavrin
