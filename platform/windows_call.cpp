#include "platform/windows_call.h"

#include <climits>
#include <thread>

namespace tavrin::win {
namespace {

class WindowsCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int error) const override
    {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&text), 0,
            nullptr);
        std::string message = length > 0 ? toUtf8({text, length}) : "error " + std::to_string(error);
        if (text) ::LocalFree(text);
        // The system's texts end in a full stop and a line end, which would
        // sit in the middle of our own lines.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
            message.pop_back();
        return message;
    }
};

}  // namespace

std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty()) return {};
    if (utf8.size() > INT_MAX) throw std::length_error("text too long");
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view wide)
{
    if (wide.empty()) return {};
    if (wide.size() > INT_MAX) throw std::length_error("text too long");
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

const std::error_category& windowsCategory()
{
    static const WindowsCategory category;
    return category;
}

bool lockByteWithin(HANDLE file, DWORD offsetHigh, std::chrono::steady_clock::time_point deadline)
{
    constexpr std::chrono::milliseconds kRetryPause{2};
    for (;;) {
        OVERLAPPED at{};
        at.OffsetHigh = offsetHigh;
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
        if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::SetLastError(WAIT_TIMEOUT);
            return false;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

void unlockByte(HANDLE file, DWORD offsetHigh)
{
    OVERLAPPED at{};
    at.OffsetHigh = offsetHigh;
    ::UnlockFileEx(file, 0, 1, 0, &at);
}

void throwLastError(const char* step, DWORD error)
{
    throw std::system_error(static_cast<int>(error), windowsCategory(), step);
}

}  // namespace tavrin::win
