/*
 * Replaces the C library's fsync for the whole test binary: each call goes to the hook set by
 * setFsyncHook, given the real fsync that dlsym finds with RTLD_NEXT, or straight to the real one
 * when no hook is set.
 */
#include "fsync_hook.h"

#include <dlfcn.h>

#include <utility>

namespace tavrin::testing_support {
namespace {

FsyncHook& installedHook()
{
    static FsyncHook hook;
    return hook;
}

RealFsync realFsync()
{
    static const auto real = reinterpret_cast<RealFsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real;
}

}  // namespace

void setFsyncHook(FsyncHook hook) { installedHook() = std::move(hook); }

}  // namespace tavrin::testing_support

extern "C" int fsync(int fd)
{
    using namespace tavrin::testing_support;
    const FsyncHook& hook = installedHook();
    return hook ? hook(fd, realFsync()) : realFsync()(fd);
}
