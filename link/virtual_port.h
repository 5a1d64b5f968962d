#pragma once
// The virtual controller's port: a pseudo-terminal that tavrin-controller
// makes, reached under a stable name in the user's runtime folder
// (userRuntimeFolder) for as long as that program runs:
//
//   <runtime folder>/virtual-controller       a symbolic link to the device
//   <runtime folder>/virtual-controller.lock  locked while the program runs,
//                                             holding its process ID
//
// The lock tells a live link from one that a killed program left behind,
// whose device may since name another terminal. The folder is trusted only
// while it is a real folder of this user that no one else may write.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tavrin {

inline constexpr char kVirtualPortName[] = "virtual-controller";

// Why the link could not be made; what() says so for standard error.
class VirtualPortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// <runtimeFolder>/virtual-controller.
std::filesystem::path virtualPortLink(const std::filesystem::path& runtimeFolder);

// The link's path while a virtual controller keeps it: the folder is this
// user's and private, the lock is held and the link leads to a character
// device. Empty otherwise, and for an empty runtimeFolder.
std::string liveVirtualPort(const std::filesystem::path& runtimeFolder);

// The process that keeps the live link (liveVirtualPort), as it wrote itself
// into the lock file: its own hold on the far end of its terminal is no use
// of the port. 0 when there is no live link or no process ID in the file.
long virtualPortKeeper(const std::filesystem::path& runtimeFolder);

// Held by the virtual controller while it runs.
class VirtualPortLink {
public:
    // Makes runtimeFolder (mode 0700) where it is missing, takes the lock,
    // writes this process's ID into it and points the link at devicePath,
    // replacing a link left behind. Throws
    // VirtualPortError when the folder is not this user's private folder or
    // another virtual controller holds the lock.
    VirtualPortLink(const std::filesystem::path& runtimeFolder, const std::string& devicePath);
    // Removes the link (if it still leads to devicePath) and lets the lock go.
    // The lock file stays: removing it could let two programs each lock a file
    // of that name at once.
    ~VirtualPortLink();
    VirtualPortLink(const VirtualPortLink&) = delete;
    VirtualPortLink& operator=(const VirtualPortLink&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::string m_devicePath;
    int m_folder = -1;  // the runtime folder, opened once so that it cannot be swapped underneath
    int m_lock = -1;
};

}  // namespace tavrin
