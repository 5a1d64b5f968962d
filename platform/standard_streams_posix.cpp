#include "platform/standard_streams.h"

#include "platform/posix_call.h"

#include <fcntl.h>

namespace tavrin {

bool keepStandardStreamsOpen()
{
    // In order, so that each descriptor opened is the lowest free one: the
    // very number that was closed.
    for (const int stream : {0, 1, 2}) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened =
            posix::retryOnEintr([stream] { return ::open("/dev/null", (stream == 0 ? O_RDONLY : O_WRONLY)); });
        if (opened == -1) return false;
        if (opened != stream) {
            // Another thread opened something in between; give the number back.
            ::close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace tavrin
