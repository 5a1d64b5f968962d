#pragma once
// Small helpers around Win32 calls: text is UTF-8 on our side and UTF-16 on
// the system's (the W forms of the calls), handles are closed when they go,
// and a failure carries the system's own error number (GetLastError).

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tavrin::win {

// Every sharing mode: readers and writers of the files the programs keep
// never keep each other out, and the one whose turn it is may move a file
// that others hold open.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// UTF-8 to UTF-16 and back; a malformed sequence becomes U+FFFD.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// Error numbers of GetLastError, with the system's own text as message
// (FormatMessage, in English where the system has it).
const std::error_category& windowsCategory();

// The failure of a call as an exception: the error number with the step that failed.
[[noreturn]] void throwLastError(const char* step, DWORD error = ::GetLastError());

// An exclusive LockFileEx of the one byte at offsetHigh:0 of file, tried
// until deadline; false when the time ran out (GetLastError tells). Asked
// without waiting and asked again, since a waiting LockFileEx cannot be
// bounded in time everywhere (wine never ends one).
bool lockByteWithin(HANDLE file, DWORD offsetHigh, std::chrono::steady_clock::time_point deadline);
void unlockByte(HANDLE file, DWORD offsetHigh);

// The owner and the access rules (the DACL) of a file or a folder, as
// GetNamedSecurityInfoW tells them; neither is known where the system tells
// nothing (a path that is not there).
class FileSecurity {
public:
    explicit FileSecurity(const std::wstring& path);
    ~FileSecurity();
    FileSecurity(const FileSecurity&) = delete;
    FileSecurity& operator=(const FileSecurity&) = delete;

    // Whether its owner is the user this process runs as, or the owner this
    // process gives what it makes (an elevated administrator's are the
    // Administrators group's).
    bool ownedByThisUser() const;
    // Whether its rules let anyone other than this user, the system and the
    // administrators add files to it, change or delete it or what it holds,
    // or change its rules or owner: an allowing entry that applies to the
    // object itself and grants any of that. Entries that deny are not
    // weighed, so that a doubt counts as others who may write; no rules at
    // all (a NULL DACL, as on FAT) let everyone write.
    bool othersMayWrite() const;

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    PSID m_owner = nullptr;
    PACL m_rules = nullptr;
};

// Owns a handle and closes it when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return m_handle; }
    bool isOpen() const { return m_handle != nullptr; }
    void reset() noexcept
    {
        if (m_handle) ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

}  // namespace tavrin::win
