// The one reader of the programs' command lines, over getopt_long: each form
// of an option and its value, the mistakes it refuses with their messages,
// and readings one after another, after a refusal in the middle of a cluster
// of short options too.

#include "platform/command_options.h"

#include <gtest/gtest.h>

#include <getopt.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

// A table like the programs': a switch with a short form, one without, a
// value with a short form, one without, and a last option.
class CommandOptions : public testing::Test {
protected:
    // What was taken, in order ("port=COM3", "dry-run"), or "error: <what()>" last.
    std::vector<std::string> read(const std::vector<std::string>& words)
    {
        std::vector<std::string> taken;
        auto record = [&taken](const char* name) {
            return [&taken, name](const std::string& value) {
                taken.push_back(value.empty() ? std::string(name) : std::string(name) + "=" + value);
            };
        };
        const CommandOption table[] = {
            {"help", 'h', nullptr, record("help"), true}, {"dry-run", 'n', nullptr, record("dry-run")},
            {"delay", 0, "a value", record("delay")},     {"quiet", 'q', nullptr, record("quiet")},
            {"port", 'p', "a port name", record("port")}, {"io", 0, "a value", record("io")},
        };
        try {
            readCommandOptions(words, table);
        } catch (const UsageError& error) {
            taken.push_back(std::string("error: ") + error.what());
        }
        return taken;
    }

    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> taken;
    };
    void expectEach(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            std::string shown;
            for (const std::string& word : c.words) shown += "'" + word + "' ";
            SCOPED_TRACE(shown);
            EXPECT_EQ(read(c.words), c.taken);
        }
    }
};

using Taken = std::vector<std::string>;

TEST_F(CommandOptions, EachFormOfAnOptionAndItsValue)
{
    expectEach({
        {{}, {}},
        {{"--port", "COM3"}, {"port=COM3"}},
        {{"--port=COM3"}, {"port=COM3"}},
        {{"-p", "COM3"}, {"port=COM3"}},
        {{"-pCOM3"}, {"port=COM3"}},
        {{"--port=a=b"}, {"port=a=b"}},  // only the first "=" splits
        {{"-nq"}, {"dry-run", "quiet"}},
        {{"-nqpCOM3"}, {"dry-run", "quiet", "port=COM3"}},
        {{"-nqp", "COM3"}, {"dry-run", "quiet", "port=COM3"}},
        {{"--io", "5", "-n", "--io=6"}, {"io=5", "dry-run", "io=6"}},  // in the order given
        // A value that begins with '-' is the user's when it is attached.
        {{"--port=-x"}, {"port=-x"}},
        {{"-p-x"}, {"port=-x"}},
        {{"--port", "IO-1"}, {"port=IO-1"}},
        {{"--"}, {}},
        {{"-n", "--"}, {"dry-run"}},
        // The last option ends the reading: what follows is not looked at.
        {{"--help", "--bogus", "word"}, {"help"}},
        {{"-nh", "-z"}, {"dry-run", "help"}},
        {{"--io", "5", "-h"}, {"io=5", "help"}},
    });
}

TEST_F(CommandOptions, MistakesAreRefusedNamingTheOptionByItsLongForm)
{
    expectEach({
        {{"--frobnicate"}, {"error: unknown option '--frobnicate'"}},
        {{"--frobnicate=1"}, {"error: unknown option '--frobnicate'"}},
        {{"-z"}, {"error: unknown option '-z'"}},
        {{"-nz"}, {"dry-run", "error: unknown option '-z'"}},
        {{"-"}, {"error: unexpected argument '-'"}},
        {{"COM3"}, {"error: unexpected argument 'COM3'"}},
        {{"-n", "COM3", "--bogus"}, {"dry-run", "error: unexpected argument 'COM3'"}},  // the first mistake
        // After "--" nothing is an option, and no program takes such words.
        {{"--", "-n"}, {"error: unexpected argument '-n'"}},
        {{"--", "COM3"}, {"error: unexpected argument 'COM3'"}},
        // A name given in part: it would change meaning as options are added.
        {{"--dry"}, {"error: unknown option '--dry' (write options in full: --dry-run)"}},
        {{"--po=COM3"}, {"error: unknown option '--po' (write options in full: --port)"}},
        {{"--d"}, {"error: unknown option '--d'"}},  // dry-run or delay
        {{"--dry-run=yes"}, {"error: --dry-run takes no value"}},
        {{"--help=1"}, {"error: --help takes no value"}},
        {{"--port"}, {"error: --port needs a port name"}},
        {{"-p"}, {"error: --port needs a port name"}},
        {{"-np"}, {"dry-run", "error: --port needs a port name"}},
        {{"--port="}, {"error: --port needs a port name"}},
        {{"--port", ""}, {"error: --port needs a port name"}},
        {{"--io"}, {"error: --io needs a value"}},
        // A word that begins with '-' after an option that needs a value is a
        // forgotten value, whichever form the option took.
        {{"--port", "--dry-run"},
         {"error: --port needs a port name, not '--dry-run' (a value that begins with '-' is written "
          "--port=--dry-run)"}},
        {{"-p", "-n"},
         {"error: --port needs a port name, not '-n' (a value that begins with '-' is written --port=-n)"}},
        {{"--port", "--"},
         {"error: --port needs a port name, not '--' (a value that begins with '-' is written --port=--)"}},
        {{"--io", "-5"}, {"error: --io needs a value, not '-5' (a value that begins with '-' is written --io=-5)"}},
    });
}

TEST_F(CommandOptions, EachReadingStartsAfreshWhereverTheLastOneStopped)
{
    // Stopped in the middle of a cluster, by a mistake and by a last option:
    // getopt_long's place in the old words must not carry over.
    EXPECT_EQ(read({"-nzq"}), (Taken{"dry-run", "error: unknown option '-z'"}));
    EXPECT_EQ(read({"-q"}), Taken{"quiet"});
    EXPECT_EQ(read({"-hnq"}), Taken{"help"});
    EXPECT_EQ(read({"-n"}), Taken{"dry-run"});
    EXPECT_EQ(read({"--", "x"}), Taken{"error: unexpected argument 'x'"});
    EXPECT_EQ(read({"-p", "COM3"}), Taken{"port=COM3"});
    // getopt_long's own messages stay off, and its globals are left for a
    // fresh start by any other reader.
    EXPECT_EQ(opterr, 1);
    EXPECT_EQ(optind, 0);
}

TEST(UsageErrorText, NamesTheProgramAndPointsToItsHelp)
{
    EXPECT_EQ(usageErrorText("tavrin-program", "--io is required"),
              "tavrin-program: --io is required\nTry 'tavrin-program --help'.\n");
}

}  // namespace
}  // namespace tavrin
