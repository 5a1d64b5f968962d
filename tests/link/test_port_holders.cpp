// Who holds a port, found in a stand-in for /proc whose descriptors are
// links with the texts the kernel gives them: a process holds the port when
// the kernel's name of one of its descriptors is one of the device's own
// names; nothing a descriptor leads to is ever looked at (a stat there could
// wait for good on another user's file system), and a holder is named by its
// program's whole name, not the kernel's first 15 bytes of it.

#include "link/port_holders.h"

#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::Pty;
using testing_support::TempDir;

// A /proc of the test's own, with the parts of each process that are read.
class FakeProc {
public:
    struct Process {
        long pid = 0;
        std::string comm;                                      // as the kernel keeps it, at most 15 bytes
        std::optional<std::string> exe;                        // the link's text; none where it cannot be read
        std::optional<std::string> cmdline;                    // words each ending in NUL
        std::vector<std::pair<int, std::string>> descriptors;  // number, the link's text
    };

    void add(const Process& process) const
    {
        const fs::path folder = m_root.path() / std::to_string(process.pid);
        fs::create_directories(folder / "fd");
        std::ofstream(folder / "comm") << process.comm << '\n';
        if (process.exe) fs::create_symlink(*process.exe, folder / "exe");
        if (process.cmdline) std::ofstream(folder / "cmdline", std::ios::binary) << *process.cmdline;
        for (const auto& [number, text] : process.descriptors)
            fs::create_symlink(text, folder / "fd" / std::to_string(number));
    }
    std::string path() const { return m_root.path().string(); }

private:
    TempDir m_root;
};

std::vector<long> openersOf(const PortHolders& holders)
{
    std::vector<long> pids;
    for (const PortHolders::Opener& opener : holders.openers) pids.push_back(opener.pid);
    return pids;
}

TEST(PortHolders, AnOpenerIsKnownByTheKernelsNameOfItsDescriptorAndNothingItLeadsToIsLookedAt)
{
    Pty pty;
    TempDir locks;
    FakeProc proc;
    // Another name that leads to the device, in a folder below /dev that
    // every user may write (a FUSE mount there could make a stat wait for good).
    const fs::path shm = "/dev/shm";
    std::optional<TempDir> elsewhere;
    if (fs::is_directory(shm)) elsewhere.emplace(shm);
    const std::string otherName = elsewhere ? *elsewhere / "port" : "";
    if (elsewhere) fs::create_symlink(pty.path, otherName);

    proc.add({4101, "minicom", "/usr/bin/minicom", {}, {{0, "/dev/null"}, {3, pty.path}}});
    proc.add({4102, "sneaky", "/usr/bin/sneaky", {}, {{7, otherName.empty() ? "/dev/null" : otherName}}});
    proc.add(
        {4103, "bash", "/usr/bin/bash", {}, {{1, "pipe:[4103]"}, {2, "socket:[77]"}, {4, "anon_inode:[eventfd]"}}});
    proc.add({4104, "picocom", "/usr/bin/picocom", {}, {{5, pty.path}}});
    proc.add({4105, "cat", "/usr/bin/cat", {}, {{5, pty.path + "x"}, {6, "/dev/pts"}}});

    const PortHolders holders = findPortHolders(pty.path, locks.path().string(), proc.path());
    EXPECT_EQ(openersOf(holders), (std::vector<long>{4101, 4104}));
    ASSERT_EQ(holders.openers.size(), 2u);
    EXPECT_EQ(holders.openers[0].program, "minicom");
    EXPECT_EQ(holders.openers[1].program, "picocom");
    // A name of the device that is no path of it counts for nothing either.
    EXPECT_EQ(openersOf(findPortHolders(locks / "no-such-port", locks.path().string(), proc.path())),
              std::vector<long>{});
}

TEST(PortHolders, AProgramIsNamedByItsExecutableOrCommandLineNotByTheKernelsFifteenBytes)
{
    FakeProc proc;
    const struct {
        FakeProc::Process process;
        std::string name;
    } cases[] = {
        {{5001, "tavrin-controll", "/usr/bin/tavrin-controller", std::string("tavrin-controller\0", 18), {}},
         "tavrin-controller"},
        // A script: its interpreter runs, the kernel names the script.
        {{5002,
          "bench-flasher-s",
          "/usr/bin/python3.11",
          std::string("/usr/bin/python3\0./bench-flasher-script\0--port\0/dev/ttyUSB0\0", 61),
          {}},
         "bench-flasher-script"},
        // Another user's process: its executable cannot be read.
        {{5003, "a-long-tool-nam", {}, std::string("/opt/x/a-long-tool-name\0-v\0", 27), {}}, "a-long-tool-name"},
        // An executable removed since it started.
        {{5004, "old-flasher", "/usr/local/bin/old-flasher (deleted)", {}, {}}, "old-flasher"},
        // A process that renamed itself keeps the name it chose.
        {{5005, "worker-3", "/usr/bin/python3.11", std::string("python3\0-m\0pool\0", 16), {}}, "worker-3"},
        {{5006,
          "\xe2\x80\xae"
          "evil",
          {},
          {},
          {}},
         "\\xE2\\x80\\xAEevil"},
        {{5007, "short", "/usr/bin/short", {}, {}}, "short"},
    };
    for (const auto& c : cases) proc.add(c.process);
    for (const auto& c : cases) EXPECT_EQ(processName(c.process.pid, proc.path()), c.name) << c.process.comm;
    EXPECT_EQ(processName(5999, proc.path()), "") << "a process that has gone";
}

}  // namespace
}  // namespace tavrin
