#pragma once
// How tavrin-program takes its stop signals: Ctrl+C (SIGINT), SIGTERM and
// SIGHUP (its terminal or ssh session gone).
//
// The first stop asks the run to end once the frame on the line is written.
// Should the program still be running a second later, it waits on something
// that may never return (an output nobody reads, a lock, a file on a slow
// network folder), and it ends there and then with status 130; so does a
// second stop at once. Ending so, it gives back what it can of the port it
// holds: the UUCP lock file and the port's exclusive mode (its line settings
// are put back only by a run that ends by itself).
//
// The signals are blocked in every thread and taken by one thread of their
// own, so that no call of the program's, wherever it waits, holds a stop back.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace tavrin::cli {

class StopSignals {
public:
    using Clock = std::chrono::steady_clock;

    // The time a stop leaves the run before the program ends without it.
    static constexpr std::chrono::seconds kGrace{1};

    // Blocks the stop signals and starts the thread that takes them; the one
    // instance, which lives as long as the process. Called first in main,
    // before any other thread is made and before anything that may wait.
    static StopSignals& start();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a stop has been asked for.
    bool requested() const { return m_requested.load(); }
    // Waits until deadline or until a stop is asked for; true for a stop.
    bool waitUntil(Clock::time_point deadline);
    // How long ago the first stop came; nullopt before it.
    std::optional<Clock::duration> sinceRequest();

    // The open port, for the release made when the program ends without its
    // run: lockFile is removed if it still names this process, and
    // descriptor's exclusive mode cleared until portClosing().
    void portTaken(int descriptor, std::string lockFile);
    // Called before the link closes descriptor, whose number another open
    // could be given next.
    void portClosing();

    // The program's own end with status, everything given back: a stop that
    // comes now ends the process with this status.
    void finished(int status);

private:
    StopSignals();
    void watch();
    void request();
    [[noreturn]] void endNow(const char* why);

    std::atomic<bool> m_requested{false};
    std::mutex m_mutex;
    std::condition_variable m_stopAsked;
    std::optional<Clock::time_point> m_requestedAt;
    int m_descriptor = -1;
    std::string m_lockFile;
    std::optional<int> m_finishedWith;
};

}  // namespace tavrin::cli
