#pragma once
// A body run in a forked child process, for what only a second process can
// show (a lock held elsewhere, a process of another user).

#include <cerrno>
#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::testing_support {

// Starts body in a forked child, whose exit code is body's result (98 when it
// throws). The child leaves by _exit, so nothing of the test framework runs
// twice.
template <class Body>
pid_t startChild(Body body)
{
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    return pid;
}

// The exit code of a child, or -1 when it did not exit normally.
inline int waitForChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <class Body>
int exitCodeOfChild(Body body)
{
    return waitForChild(startChild(body));
}

// exitCodeOfChild with the child acting as user (and the user's number as
// its group), for a test run as root that shows what an ordinary user meets;
// a child that is already user stays as it is. 97 when the switch fails.
template <class Body>
int exitCodeOfChildAs(uid_t user, Body body)
{
    return exitCodeOfChild([&] {
        if (user != ::geteuid() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0))
            return 97;
        return body();
    });
}

}  // namespace tavrin::testing_support
