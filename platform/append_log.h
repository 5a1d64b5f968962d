#pragma once
// A log that the programs append to, any number of processes at once (the
// record of runs): each addition is one append under an exclusive lock of
// the file, in the file whole or not at all; what a writer added reaches the
// disk when it asks, once.
//
// A file that an addition would take to its largest size is first moved
// aside, as logrotate numbers its copies: <file>.1 is the newest of the older
// generations, <file>.N the oldest kept, and each move makes room by moving
// the generations up to the first free number (so that a copy lost or
// removed by hand costs no other its place), the oldest dropped once all N
// are there. Should a move fail (a copy held open elsewhere, a folder in the
// way), nothing is moved over anything and the addition goes into the file
// all the same, past its largest size: a log that cannot roll loses nothing.
//
// A writer never waits long for the lock yet keeps its turn: a wait that
// gives up leaves its request queued in the system (the order of waiting
// writers is kept), and the next wait takes it up again. A lock granted on a
// file that the path no longer names (another writer moved it aside
// meanwhile) is let go, so that nothing is added to a file moved aside.
//
// The file stands for its name and is never reached through a link
// (file_links.h), nor opened in a way that can wait (a FIFO put there); its
// folder is made as makeOwnFolder makes it (user_places.h), only where it
// belongs to the effective user. A new file gets mode 0666 less the umask;
// one made in place of a file moved aside takes over that file's owner,
// group and mode, where the process may give them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

class AppendLog {
public:
    using Clock = std::chrono::steady_clock;

    // What append gives while another process holds the lock.
    static const int kLockHeld;

    // file moves aside as an addition would take it to maxBytes, keeping
    // generations older copies (at least 1).
    AppendLog(std::filesystem::path file, std::uintmax_t maxBytes, int generations = 1);
    // Gives up a request still queued, as abandon does; flushes nothing.
    ~AppendLog();
    AppendLog(const AppendLog&) = delete;
    AppendLog& operator=(const AppendLog&) = delete;

    const std::filesystem::path& file() const { return m_file; }

    // Appends bytes, waiting until deadline at most for the lock. Returns 0
    // once they are in the file, kLockHeld while another process holds the
    // lock (the request stays queued), or the error number of the step that
    // failed, with nothing of bytes left in the file.
    int append(std::string_view bytes, Clock::time_point deadline);

    // Flushes to disk what append added to the file it went to last. Should
    // the flush fail, what was added is taken out again where no other
    // writer's additions came after it, so that the file holds it safely or
    // not at all. Returns 0 or the error number; the next append starts anew.
    int flush();

    // Gives up a request for the lock still queued: its lock is let go as
    // soon as it is granted.
    void abandon();

    // The error of the last move aside that failed, the additions having gone
    // on into the file past its largest size; 0 once a move has succeeded.
    int rollError() const { return m_rollError; }

    // The system's words for an error number of append, flush or rollError.
    static std::string errorText(int error);

private:
    // The system's side of the log (append_log_posix.cpp,
    // append_log_windows.cpp): the file as one writer holds it, the request
    // for its lock, and the file this log's additions went to last.
    struct System;
    struct SystemDeleter {
        void operator()(System* system) const;
    };

    // How a file is moved to a name, replacing what is there: 0 or the
    // system's error number.
    using MoveFile = int (*)(const std::filesystem::path& from, const std::filesystem::path& to);
    // Moves the file aside as <file>.1, the older generations up as far as
    // makes room (append_log.cpp); 0 or the error of the move that failed,
    // which leaves every copy where it was or one number up.
    int roll(MoveFile move) const;
    // <file>.n
    std::filesystem::path generation(int n) const;

    std::filesystem::path m_file;
    std::uintmax_t m_maxBytes;
    int m_generations;
    int m_rollError = 0;
    std::unique_ptr<System, SystemDeleter> m_system;
};

}  // namespace tavrin
