#pragma once
// Small helpers around POSIX calls. System calls interrupted by a signal are
// simply made again.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavrin::posix {

// The kernel's own limit on symbolic links followed in one path (ELOOP past
// it); code that follows links itself stops at the same count.
inline constexpr int kMaxLinks = 40;

template <typename Call>
auto retryOnEintr(Call call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

// Owns a file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

    // Closes now, ignoring the result, as the destructor does. Not retried
    // on EINTR: Linux frees the descriptor even then, and a retry could close
    // one that another thread has just been given.
    void reset() noexcept
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // A close can report a write error that the file system deferred, so a
    // caller for whom it matters closes here and checks; false with errno set
    // when the close failed.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        // Linux releases the descriptor even when close is interrupted, and
        // the data was flushed before: EINTR loses nothing.
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int m_fd = -1;
};

// The failure of a call as an exception: errno with the step that failed.
[[noreturn]] inline void throwErrno(const char* step, int error = errno)
{
    throw std::system_error(error, std::generic_category(), step);
}

// Writes all of bytes, however many calls it takes; false with errno set on
// the first failed call.
inline bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = retryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (written < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace tavrin::posix
