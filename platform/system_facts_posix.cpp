#include "platform/system_facts.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace tavrin {

long localTime(std::time_t seconds, std::tm& local)
{
    ::localtime_r(&seconds, &local);
    return local.tm_gmtoff / 60;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

// Every path is a file system's, from its root or from the working folder.
bool wholeAsSpelled(const std::filesystem::path& /*path*/) { return false; }

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace tavrin
