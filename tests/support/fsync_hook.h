#pragma once
// fsync as the tests' binary sees it: the program's own calls go through a
// hook of the test's choosing, which can make a flush fail (as a failing
// disk does, with EIO) or stop the process at a flush, and pass any other
// call on to the real one. Linking fsync_hook.cpp into a test binary puts
// its fsync ahead of the C library's.

#include <functional>

namespace tavrin::testing_support {

using RealFsync = int (*)(int fd);
// Gives what fsync(fd) is to give; real is the C library's fsync.
using FsyncHook = std::function<int(int fd, RealFsync real)>;

// Every later fsync of the process goes through hook; an empty hook puts the
// real fsync back. Meant for a forked child, which changes no other test.
void setFsyncHook(FsyncHook hook);

}  // namespace tavrin::testing_support
