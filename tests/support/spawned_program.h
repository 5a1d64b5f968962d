#pragma once
// One of the project's programs run as a user runs it, as a process of its
// own: its standard output and error go to files of the test's folder (or
// standard output to a terminal or a pipe of the test's choosing), its
// environment is the test's with the changes given.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrin::testing_support {

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Changes to the environment: a value sets the variable, nullopt unsets it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Where a program's standard output goes: a file of the test's folder
// unless a terminal's path or a descriptor of the test's (the write end of a
// pipe) is given. Its standard input is /dev/null unless input names a
// terminal for it to read. Its standard error goes to a file of the test's
// folder unless errorTerminal names a terminal, as an operator's whose
// questions the program asks there. Descriptors among 0, 1 and 2 named in
// closed are closed when it starts, as `<&-`, `>&-` and `2>&-` leave them.
struct ProgramOutput {
    static ProgramOutput toTerminal(std::string path) { return {std::move(path), -1, {}, {}, {}}; }
    static ProgramOutput toDescriptor(int fd) { return {{}, fd, {}, {}, {}}; }
    static ProgramOutput readingFrom(std::string terminal) { return {{}, -1, std::move(terminal), {}, {}}; }
    // Standard input and error on the terminal, as a person at it has them.
    static ProgramOutput operatorAt(std::string terminal) { return {{}, -1, terminal, terminal, {}}; }
    static ProgramOutput withClosed(std::vector<int> closed) { return {{}, -1, {}, {}, std::move(closed)}; }

    std::string terminal;
    int descriptor = -1;
    std::string input;
    std::string errorTerminal;
    std::vector<int> closed;
};

class SpawnedProgram {
public:
    SpawnedProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const EnvironmentChanges& changes, const std::filesystem::path& folder,
                   const ProgramOutput& output = ProgramOutput())
        : m_out(folder / "stdout"), m_err(folder / "stderr")
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!changes.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            if (value) env.push_back(name + "=" + *value);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const auto closed = [&output](int fd) {
            return std::find(output.closed.begin(), output.closed.end(), fd) != output.closed.end();
        };
        if (closed(0))
            posix_spawn_file_actions_addclose(&files, 0);
        else
            posix_spawn_file_actions_addopen(&files, 0, output.input.empty() ? "/dev/null" : output.input.c_str(),
                                             output.input.empty() ? O_RDONLY : O_RDONLY | O_NOCTTY, 0);
        if (closed(1))
            posix_spawn_file_actions_addclose(&files, 1);
        else if (output.descriptor >= 0)
            posix_spawn_file_actions_adddup2(&files, output.descriptor, 1);
        else if (!output.terminal.empty())
            posix_spawn_file_actions_addopen(&files, 1, output.terminal.c_str(), O_WRONLY | O_NOCTTY, 0);
        else
            posix_spawn_file_actions_addopen(&files, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (closed(2))
            posix_spawn_file_actions_addclose(&files, 2);
        else if (!output.errorTerminal.empty())
            posix_spawn_file_actions_addopen(&files, 2, output.errorTerminal.c_str(), O_WRONLY | O_NOCTTY, 0);
        else
            posix_spawn_file_actions_addopen(&files, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~SpawnedProgram()
    {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    // The exit status, or 128 + the signal that ended it; -1 if it is still
    // running after a generous deadline.
    int wait()
    {
        if (m_pid <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_status && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                m_killed = WIFSIGNALED(status);
            } else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_status.value_or(-1);
    }
    // Whether a signal ended it (after wait()): a program that exits with
    // 128 + N on its own, having handled signal N, is not killed.
    bool killed() const { return m_killed; }
    void signal(int number) const { ::kill(m_pid, number); }
    pid_t pid() const { return m_pid; }
    std::string out() const { return readFile(m_out); }
    std::string err() const { return readFile(m_err); }

private:
    std::filesystem::path m_out;
    std::filesystem::path m_err;
    pid_t m_pid = -1;
    std::optional<int> m_status;
    bool m_killed = false;
};

// Waits until the program's standard output holds text; false after a
// generous deadline.
inline bool waitForOutput(const SpawnedProgram& program, const std::string& text)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (program.out().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace tavrin::testing_support
