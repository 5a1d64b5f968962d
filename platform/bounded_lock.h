#pragma once
// An flock that waits at most a given time. Another user who can open a file
// can hold a lock on it for ever; a program that waits for such a lock must
// give up after a while instead of hanging.

#include <chrono>

namespace tavrin::posix {

// How long a program waits for a lock that another process holds before it
// gives up: long enough for any save of a small file, short enough that a
// user does not wait on a lock held for ever.
inline constexpr std::chrono::milliseconds kLockWaitLimit{1000};

// flock(fd, operation) that blocks at most limit (operation is LOCK_SH or
// LOCK_EX, without LOCK_NB). True when the lock is held; false with errno set,
// EWOULDBLOCK when the time ran out. While it waits, /proc/locks shows the
// wait as any blocked flock does. Other signals that interrupt the wait do
// not end it early.
bool flockWithin(int fd, int operation, std::chrono::milliseconds limit = kLockWaitLimit);

// Whether a process of another user than this one holds a lock on the file
// open at fd, as /proc/locks tells (true as well when that cannot be told).
bool lockHeldByAnotherUser(int fd);

}  // namespace tavrin::posix
