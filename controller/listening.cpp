#include "controller/listening.h"

#include "controller/command_line.h"
#include "controller/line_settings.h"
#include "core/shown_text.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tavrin::controller {
namespace {

// What may wait between the reader and the handler: far more than a line
// brings while a terminal is slow to take the output. Past it the reader
// stops reading, and the sender waits for the kernel's buffer instead.
constexpr std::size_t kWaitingBytes = 16 * 1024 * 1024;
// How often a reader that waits for bytes looks whether the handler ended.
constexpr std::chrono::milliseconds kReaderLook{100};

// Bytes read in one go, stamped as they came, with the line's settings then.
struct Piece {
    Bytes raw;
    Clock::time_point at;
    std::optional<LineSettings> settings;
};

// From the reader, which does nothing but read and stamp, to the handler,
// which decodes, prints and hands the memory on: whatever holds the handler
// up (a terminal that takes the output slowly, a busy machine), the times of
// the bytes stay those of their arrival.
class Inbox {
public:
    struct Taken {
        std::deque<Piece> pieces;
        bool ended = false;                  // nothing comes after these pieces
        std::optional<std::string> failure;  // why the line ended, where it failed
    };

    // False once the handler is gone.
    bool put(Piece piece)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_waitingBytes < kWaitingBytes || m_closed; });
        if (m_closed) return false;
        m_waitingBytes += piece.raw.size();
        m_pieces.push_back(std::move(piece));
        m_arrived.notify_one();
        return true;
    }
    void end(std::optional<std::string> failure = {})
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_failure = std::move(failure);
        m_arrived.notify_one();
    }
    // Everything that waits, once something does or the deadline comes.
    Taken take(std::optional<Clock::time_point> deadline)
    {
        std::unique_lock lock(m_mutex);
        const auto ready = [&] { return !m_pieces.empty() || m_ended; };
        if (deadline)
            m_arrived.wait_until(lock, *deadline, ready);
        else
            m_arrived.wait(lock, ready);
        Taken taken{std::exchange(m_pieces, {}), m_ended, m_failure};
        m_waitingBytes = 0;
        m_room.notify_all();
        return taken;
    }
    // Now, when nothing waits to be handled: the time up to which the line
    // is known to have brought nothing more.
    std::optional<Clock::time_point> quietUntilNow() const
    {
        const std::lock_guard lock(m_mutex);
        if (!m_pieces.empty() || m_ended) return std::nullopt;
        return Clock::now();
    }
    // The handler is gone: a reader waiting for room, or for bytes, ends.
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_room.notify_all();
    }
    bool closed() const
    {
        const std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::condition_variable m_room;
    std::deque<Piece> m_pieces;
    std::size_t m_waitingBytes = 0;
    bool m_ended = false;
    bool m_closed = false;
    std::optional<std::string> m_failure;
};

void readLine(ControllerLine& line, int stopDescriptor, Inbox& inbox)
{
    while (!inbox.closed()) {
        switch (line.waitFor(stopDescriptor, Clock::now() + kReaderLook)) {
        case ControllerLine::Wake::stop:
        case ControllerLine::Wake::failed: inbox.end(); return;
        case ControllerLine::Wake::deadline: break;
        case ControllerLine::Wake::input:
            try {
                Bytes raw = line.read();
                const Clock::time_point at = Clock::now();
                if (raw.empty()) break;
                if (!inbox.put({std::move(raw), at, line.settings()})) return;
            } catch (const std::exception& failure) {
                inbox.end(failure.what());
                return;
            }
        }
    }
}

// Writes the memory on a thread of its own, so that neither a slow disk nor
// a lock that another program holds keeps the line from being read. A memory
// handed over while a write runs replaces the one that waits: the file gets
// the latest, never a queue of the ones before it.
class Saver {
public:
    Saver(const MemoryWrite& write, const ListeningHooks& hooks) : m_write(write), m_hooks(hooks) {}
    ~Saver() { finish(); }
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    void hand(ControllerMemory memory)
    {
        const std::lock_guard lock(m_mutex);
        m_waiting = std::move(memory);
        ++m_handed;
        m_changed.notify_all();
    }
    // Whether the latest memory handed over is in the file (true while
    // none has been).
    bool upToDate() const
    {
        const std::lock_guard lock(m_mutex);
        return m_written == m_handed && m_lastWritten;
    }
    // Why the last write failed, when it is the first failure since a write
    // succeeded and has not been told yet: a file that cannot be written is
    // told once, not at every sequence.
    std::optional<std::string> takeNews()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_news, std::nullopt);
    }
    // Waits for the memory handed over to be written; whether the last write
    // succeeded.
    bool finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_ending = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
        return m_lastWritten;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_waiting || m_ending; });
            if (!m_waiting) return;
            const ControllerMemory memory = std::move(*m_waiting);
            m_waiting.reset();
            const int handed = m_handed;
            lock.unlock();
            std::optional<std::string> failure;
            try {
                if (m_hooks.beforeSave) m_hooks.beforeSave();
                m_write(memory);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            lock.lock();
            if (failure && m_lastWritten) m_news = failure;
            m_lastWritten = !failure;
            m_written = handed;
        }
    }

    const MemoryWrite& m_write;
    const ListeningHooks& m_hooks;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<ControllerMemory> m_waiting;
    int m_handed = 0;
    int m_written = 0;
    bool m_lastWritten = true;
    bool m_ending = false;
    std::optional<std::string> m_news;
    std::thread m_thread{[this] { run(); }};
};

// The reader's thread, ended with the watch however it ends.
class Reader {
public:
    Reader(ControllerLine& line, int stopDescriptor, Inbox& inbox)
        : m_inbox(inbox), m_thread([&line, stopDescriptor, &inbox] { readLine(line, stopDescriptor, inbox); })
    {}
    ~Reader()
    {
        m_inbox.close();
        m_thread.join();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

private:
    Inbox& m_inbox;
    std::thread m_thread;
};

}  // namespace

ListeningEnd listenOn(ControllerLine& line, int stopDescriptor, Session& session, const MemoryWrite& write,
                      std::ostream& err, const ListeningHooks& hooks)
{
    ListeningEnd end;
    Saver saver(write, hooks);
    const auto tellNews = [&] {
        if (const std::optional<std::string> news = saver.takeNews())
            err << kProgramName << ": " << shownText(*news) << '\n';
    };
    Inbox inbox;
    {
        const Reader reader(line, stopDescriptor, inbox);
        LineErrorFilter errorMarks;
        // The session's times never go back: a piece stamped just before the
        // last tick, and handed over just after it, counts as of the tick.
        // A tick waits for what came while the last pieces were handled, so
        // that it never passes bytes that are there already.
        Clock::time_point handled{};
        for (;;) {
            Inbox::Taken taken = inbox.take(session.nextDeadline());
            for (const Piece& piece : taken.pieces) {
                if (hooks.beforeHandling) hooks.beforeHandling();
                handled = std::max(handled, piece.at);
                int errors = 0;
                const Bytes data = line.isVirtual() ? piece.raw : errorMarks.filter(piece.raw, errors);
                session.receive(data, handled, piece.settings, errors);
            }
            if (taken.failure) {
                err << kProgramName << ": " << shownText(*taken.failure) << '\n';
                end.lineFailed = true;
            }
            if (taken.ended) break;
            if (const std::optional<Clock::time_point> quiet = inbox.quietUntilNow()) {
                handled = std::max(handled, *quiet);
                session.tick(handled);
            }
            // Once per sequence: a frame that promises the next entry leaves
            // the memory half way through a change.
            if (session.takeSequenceEnded()) {
                session.takeMemoryChanged();
                saver.hand(session.memory());
            }
            tellNews();
        }
        session.finish(std::max(handled, Clock::now()));
    }
    if (!session.memory().empty() && (session.takeMemoryChanged() || !saver.upToDate())) saver.hand(session.memory());
    end.saved = saver.finish();
    tellNews();
    return end;
}

std::string closingLine(const Session& session, const ListeningEnd& end, const std::string& saveFile)
{
    std::string line = std::string(kProgramName) + ": " + std::to_string(session.frames()) + " frames, " +
                       std::to_string(session.departures()) + " departures";
    if (session.memory().empty()) return line;
    return line + (end.saved ? "; memory saved to " : "; the memory could not be saved to ") + shownText(saveFile);
}

}  // namespace tavrin::controller
