#pragma once
// The signals that ask a program with an event loop to end (SIGINT: Ctrl+C
// in its terminal; SIGTERM: a logout, a service stop, kill; SIGHUP: its
// terminal or ssh session gone), turned into bytes on a descriptor that the
// loop watches, so that the program ends in its own time, as it ends when
// closed, instead of dying with its port held.

namespace tavrin {

class StopSignals {
public:
    // Installs the handlers; while the object lives each of the three
    // signals leaves one byte on descriptor() and does nothing else. SIGPIPE
    // is ignored as well, so that a standard error whose reader has gone (a
    // closed ssh session) cannot end the program before it has cleaned up.
    // Throws std::system_error when the descriptors cannot be made. One
    // object at a time.
    StopSignals();
    // Puts the earlier handlers back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a signal has come; for watching only (a QSocketNotifier).
    int descriptor() const { return m_readEnd; }

    // The signal that came first among those not yet taken, without waiting;
    // 0 when none has come. Takes all that came.
    int take();

private:
    int m_readEnd = -1;
    int m_writeEnd = -1;
};

}  // namespace tavrin
