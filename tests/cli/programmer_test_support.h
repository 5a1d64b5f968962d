#pragma once
// tavrin-program run as a user runs it, for the tests of its behaviour: a
// folder of the test's own for Save.ini, config and state, a pseudo-terminal
// as the port, and the presets and frames the tests share.

#include "pseudo_terminal.h"
#include "record_lines.h"
#include "spawned_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes hexBytes(const std::string& text)
{
    Bytes bytes;
    std::istringstream in(text);
    for (std::string pair; in >> pair;) bytes.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
    return bytes;
}

inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The outcome field of each line of the record.
inline std::vector<std::string> outcomes(const std::filesystem::path& record)
{
    std::vector<std::string> result;
    for (const std::string& line : linesOf(readFile(record))) result.push_back(recordField(line, kOutcome));
    return result;
}

// One tavrin-program process with its output in files of the test's folder.
using Programmer = SpawnedProgram;

using Clock = std::chrono::steady_clock;

// Polls until done() or a generous bound has passed; done()'s last answer.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(10))
{
    const auto deadline = Clock::now() + bound;
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// Whether the terminal is in exclusive mode, as the link leaves its port
// while it has it open.
inline bool exclusive(int terminal)
{
    int set = 0;
    return ::ioctl(terminal, TIOCGEXCL, &set) == 0 && set != 0;
}

inline constexpr char kEmptyEntry[] = "波特率或数据为空，请重新选择输入再设置！";
// The English gloss that tavrin-program and the record give it.
inline constexpr char kNoBaudGloss[] = " (no baud rate chosen)";

// A controller's preset for runs of several IOs, a section per IO. IO 1: one
// entry of one byte; IO 2: two entries at their defaults; IO 4: AA BB CC at
// 1200; IO 5: an entry without a baud rate (refused); IO 6: a section that
// includes nothing; IO 3 has no section.
inline constexpr char kSeveralIos[] = "[IO1]\r\nData1=11\r\nDataCHK1=1\r\n"
                                      "[IO2]\r\nDataCHK1=1\r\nDataCHK2=1\r\n"
                                      "[IO4]\r\nData1=AA BB CC\r\nDataCHK1=1\r\nDataCBX1=1\r\n"
                                      "[IO5]\r\nDataCHK1=1\r\nDataCBX1=0\r\n"
                                      "[IO6]\r\nData1=22\r\nDataCHK1=0\r\n";

// IO 10 / IO 32 frames of a section whose entry 2 is AA BB CC at 1200 and
// entry 16 its default text at 115200.
inline constexpr char kSection7[] =
    "[IO7]\r\nData2=AA BB CC\r\nDataCHK2=1\r\nDataCBX2=1\r\nDataCHK16=1\r\nDataCBX16=7\r\n";
inline constexpr char kIo10Entry2[] = "3B 00 07 00 0A 02 00 03 0D AA BB CC";
inline constexpr char kIo10Entry16[] = "3B 00 07 00 0A 10 06 0C 0D 3A 00 08 00 03 03 04 0D 31 56 31 36";
inline constexpr char kIo32Entry2[] = "3B 00 07 00 20 02 00 03 0D AA BB CC";
inline constexpr char kIo32Entry16[] = "3B 00 07 00 20 10 06 0C 0D 3A 00 08 00 03 03 04 0D 31 56 31 36";
// The start-up section with entries 1 and 2 at their defaults, 9600.
inline constexpr char kStartSection[] = "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\n";
inline constexpr char kIo1Entry1[] = "3B 00 07 01 01 01 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 31";
inline constexpr char kIo1Entry2[] = "3B 00 07 00 01 02 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 32";
// Entry 1 ready, entry 2 included with no baud rate, entry 3 never reached.
inline constexpr char kRefusedSecond[] = "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\nDataCBX2=0\r\nDataCHK3=1\r\n";
// Three entries, for runs that are cut short after the first frame.
inline constexpr char kThreeEntries[] = "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\nDataCHK3=1\r\n";

class CommandLineProgrammer : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.path() / "config" / "tavrin");
        // The program must not inherit the other side of its line: closing
        // the master here would then leave the line up.
        for (const int fd : {m_pty.master, m_pty.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    std::string ini() const { return m_dir / "Save.ini"; }
    // The link's UUCP lock for /dev/pts/N: /run/lock/LCK..pts_N.
    std::string lockFile() const
    {
        std::string lockName = m_pty.path.substr(std::string("/dev/").size());
        std::replace(lockName.begin(), lockName.end(), '/', '_');
        return "/run/lock/LCK.." + lockName;
    }
    // Whether the link can take its lock file here at all.
    static bool locksTaken() { return ::access("/run/lock", W_OK) == 0; }
    std::filesystem::path record() const { return m_dir.path() / "state" / "tavrin" / "runs.log"; }
    void writeIni(const std::string& content) const { std::ofstream(ini(), std::ios::binary) << content; }

    // The user's own folders are never touched: config and state are the
    // test's; nor does a port the user names in the environment reach the
    // program.
    EnvironmentChanges environment() const
    {
        return {
            {"XDG_CONFIG_HOME", m_dir / "config"}, {"XDG_STATE_HOME", m_dir / "state"}, {"TAVRIN_PORT", std::nullopt}};
    }
    // Runs tavrin-program with arguments; standard output as output says.
    Programmer start(const std::vector<std::string>& arguments, const ProgramOutput& output = ProgramOutput()) const
    {
        return Programmer(TAVRIN_PROGRAM_BINARY, arguments, environment(), m_dir.path(), output);
    }

    // strace, where the machine has it ("" where not).
    static std::string strace()
    {
        for (const char* path : {"/usr/bin/strace", "/bin/strace"})
            if (::access(path, X_OK) == 0) return path;
        return {};
    }
    struct Traced {
        int status = -1;
        std::vector<std::string> calls;  // one line per call, descriptors with their paths
    };
    // tavrin-program run with arguments under strace, the calls named in
    // trace ("open,openat,openat2,flock") of it and its threads recorded.
    Traced traced(const std::vector<std::string>& arguments, const std::string& trace) const
    {
        const std::string file = m_dir / "trace";
        std::vector<std::string> straced{"-f", "-qq", "-y", "-e", "trace=" + trace, "-o", file, TAVRIN_PROGRAM_BINARY};
        straced.insert(straced.end(), arguments.begin(), arguments.end());
        // LeakSanitizer, where the program is built with it, traces the
        // program itself, which it cannot under strace.
        EnvironmentChanges changes = environment();
        changes["ASAN_OPTIONS"] = "detect_leaks=0";
        Programmer programmer(strace(), straced, changes, m_dir.path());
        Traced result;
        result.status = programmer.wait();
        result.calls = linesOf(readFile(file));
        return result;
    }

    // Waits for the first byteCount bytes on the line.
    Bytes firstBytes(std::size_t byteCount) const { return m_pty.readAll(10'000, byteCount); }

    TempDir m_dir;
    Pty m_pty;
};

}  // namespace tavrin::testing_support
