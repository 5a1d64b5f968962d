#pragma once
// The stops that ask a program to end in its own time, the same for the
// window, tavrin-program and tavrin-controller: Ctrl+C (SIGINT), SIGTERM (a
// logout, a service stop, kill) and SIGHUP (its terminal or ssh session gone)
// on Linux; Ctrl+C, Ctrl+Break and the console closed (a logoff, a shutdown)
// on Windows. Ending so, a program gives back what it holds (a port's lock
// file, its exclusive mode, its line settings) instead of dying with it.
//
// Each stop wakes one watcher thread, which marks it (requested), wakes
// whoever waits for one (waitUntil) and leaves a byte on descriptor() for an
// event loop or a poll to see. The stops are blocked in the thread that takes
// them and in every thread it starts later, and taken by the watcher, so
// that no call of the program's, wherever it waits (a lock, a file on a slow
// network folder), holds a stop back. A reader of the program's output that
// goes away does not end it either (SIGPIPE is ignored): the write fails.
//
// A program may also ask for a hard end: should it still run a grace after
// the first stop (it waits on something that may never return: an output
// nobody reads, a lock), or should a second stop come, the watcher calls the
// give-back it was handed, says why on standard error without waiting, and
// ends the process there and then with the hard end's status.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin {

class Stops {
public:
    using Clock = std::chrono::steady_clock;

    struct HardEnd {
        Clock::duration grace;
        int status;
        // The program's last words on standard error, with their line end.
        std::string onSecondStop;
        std::string onGraceOver;
    };

    // Takes the stops while the object lives, with or without a hard end;
    // one object at a time in a process, made before the threads that must
    // not take a stop (std::system_error when the watcher cannot start). A
    // program with a hard end keeps it until the process ends (the watcher
    // may use it after main has returned): it never destroys it.
    explicit Stops(std::optional<HardEnd> hardEnd = std::nullopt);
    // Puts back what the stops did before, the signal mask of the thread that
    // made the object included.
    ~Stops();
    Stops(const Stops&) = delete;
    Stops& operator=(const Stops&) = delete;

    // Whether a stop has come.
    bool requested() const;
    // Waits until deadline or until a stop has come; true for a stop.
    bool waitUntil(Clock::time_point deadline);
    // How long ago the first stop came; nullopt before it.
    std::optional<Clock::duration> sinceRequest();

    // Readable once a stop has come, for watching only (a QSocketNotifier, a
    // poll); -1 on Windows, where no program has such a loop.
    int descriptor() const;
    // The signal of the first stop left on descriptor() and not taken yet
    // (SIGINT for each of Windows' console events), without waiting; 0 when
    // none is there. Takes all that are there.
    int take();

    // What a hard end gives back, from now on (empty: nothing). Called on
    // the watcher thread with a lock held that setGiveBack and finished also
    // take, so that once a hard end has begun these wait for the process to
    // end: the program cannot close what is being given back under it.
    void setGiveBack(std::function<void()> giveBack);

    // The program's own end with status, everything given back: a hard end
    // that begins now ends the process with this status, giving nothing back.
    void finished(int status);

private:
    // The system's side (stops_posix.cpp, stops_windows.cpp).
    struct System;
    struct SystemDeleter {
        void operator()(System* system) const;
    };
    enum class Why { secondStop, graceOver };

    void watch();
    void request();
    [[noreturn]] void endNow(Why why);
    // Written without waiting for a reader that may never come.
    static void tellWithoutWaiting(const std::string& text);
    [[noreturn]] static void endProcess(int status);

    std::optional<HardEnd> m_hardEnd;
    std::atomic<bool> m_requested{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_stopCame;
    std::optional<Clock::time_point> m_requestedAt;
    std::function<void()> m_giveBack;
    std::optional<int> m_finishedWith;
    std::unique_ptr<System, SystemDeleter> m_system;
};

}  // namespace tavrin
