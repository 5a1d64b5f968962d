#pragma once
// The one reader of files: the programs' own (Save.ini, tavrin.conf), the
// serial ports' lock files, and what the kernel tells in /sys and /proc.
// What is at a name is looked at before anything is opened and opened only
// when it is a regular file, so that nothing put there (a FIFO, a device)
// can make the reader wait or act on a device; what is opened is checked to
// be what was looked at.

#include "platform/file_links.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace tavrin {

// A file that is refused for what it is, not for an error of the system: a
// link that the link rule does not follow (file_links.h), something other
// than a regular file, a file far larger than any the reader was asked for,
// a folder of another user that root would write in. Callers that forgive
// failed reads may still want to say why.
class RefusedFile : public std::system_error {
public:
    using std::system_error::system_error;
};

// More than any file the programs keep can hold; reading one whole takes
// the memory of the machine.
inline constexpr std::size_t kMaxWholeFileBytes = 64u << 20;

struct ReadOptions {
    // The most that is read: a larger file is refused (EFBIG) or, with
    // cutAtMax, read as far as that.
    std::size_t maxBytes = kMaxWholeFileBytes;
    bool cutAtMax = false;
    // Waits, about a second at most, while a change in place of the file is
    // under way (safe_file.h), so that it is never read half done; a lock
    // held longer (by anyone who may open the file) is not waited for. The
    // one wait costs a second for every read while another user keeps a lock
    // on the file: a program reads such a file once for all it needs.
    bool waitForWriter = false;
    Links links = Links::followTrusted;
};

// Which file was read, whatever its name by now.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileContent {
    std::string bytes;
    std::uint64_t size = 0;  // the file's whole size as it was opened
    FileIdentity identity;
};

// The regular file at path; nullopt when nothing is there. Throws RefusedFile
// when something else is there (a link not followed, a folder, a FIFO, a
// device), when it is larger than options.maxBytes and not cutAtMax, or when
// a link of the chain is refused; std::system_error when it cannot be read.
std::optional<FileContent> readFile(const std::string& path, const ReadOptions& options);

// The first maxBytes of a file that another program or the kernel keeps (a
// lock file, an entry of /sys or /proc), read as readFile reads it with
// links notFollowed, cutAtMax and no wait; "" when nothing can be read there.
std::string readStartOf(const std::string& path, std::size_t maxBytes);

// The whole of a file that the programs keep and a person may arrange
// (Save.ini), as readFile reads it with the default options and a wait for
// a writer.
std::optional<std::string> readWholeFile(const std::string& path);

// What is at a name, for a person who is told why it was not used.
enum class FileKind { none, regular, folder, link, fifo, characterDevice, blockDevice, socket, other };

// What is at path, a link at its name not followed (or followed, with
// followLink); none when nothing is there or nothing can be told.
FileKind fileKindAt(const std::string& path, bool followLink = false);

// "a regular file", "a directory", "a symbolic link", "a FIFO", ...
std::string kindText(FileKind kind);

}  // namespace tavrin
