// What the reader tells alike on every system.

#include "platform/file_read.h"

namespace tavrin {

// Any refusal or read error gives "", RefusedFile included since it derives from
// std::system_error, as does nothing at the path.
std::string readStartOf(const std::string& path, std::size_t maxBytes)
{
    ReadOptions options;
    options.maxBytes = maxBytes;
    options.cutAtMax = true;
    options.links = Links::notFollowed;
    try {
        std::optional<FileContent> content = readFile(path, options);
        return content ? std::move(content->bytes) : std::string();
    } catch (const std::system_error&) {
        return {};
    }
}

// other, and any value outside the enumeration, falls out of the switch to the generic text.
std::string kindText(FileKind kind)
{
    switch (kind) {
    case FileKind::none: return "nothing";
    case FileKind::regular: return "a regular file";
    case FileKind::folder: return "a directory";
    case FileKind::link: return "a symbolic link";
    case FileKind::fifo: return "a FIFO";
    case FileKind::characterDevice: return "a character device";
    case FileKind::blockDevice: return "a block device";
    case FileKind::socket: return "a socket";
    case FileKind::other: break;
    }
    return "a file of unknown kind";
}

}  // namespace tavrin
