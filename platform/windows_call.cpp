/*
 * Wraps the Win32 calls the programs use so that callers deal in UTF-8 text, owned handles and
 * std::system_error. Failures carry GetLastError numbers, and WindowsCategory turns them into the
 * system's English text. lockByteWithin and unlockByte lock and release one byte of a file,
 * retrying without a blocking wait until a deadline. FileSecurity reads a path's owner and DACL
 * once when it is built. Its queries compare them against the SIDs of this process's token, which
 * are fetched afresh on each query.
 */
#include "platform/windows_call.h"

#include <aclapi.h>

#include <climits>
#include <thread>
#include <vector>

namespace tavrin::win {
namespace {

class WindowsCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text itself and stores its
    // address in text, so text must be released with LocalFree. A number the system has no text
    // for comes back as "error N".
    std::string message(int error) const override
    {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&text), 0,
            nullptr);
        // length counts UTF-16 units without the terminating zero, so the view covers just the
        // text.
        std::string message = length > 0 ? toUtf8({text, length}) : "error " + std::to_string(error);
        if (text) ::LocalFree(text);
        // The system's texts end in a full stop and a line end, which would
        // sit in the middle of our own lines.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
            message.pop_back();
        return message;
    }
};

// The token's user (TokenUser) or default owner (TokenOwner) of this
// process, in a buffer of its own; empty where the system does not tell.
std::vector<BYTE> tokenSid(TOKEN_INFORMATION_CLASS which)
{
    HANDLE token = nullptr;
    // Any failure here yields an empty SID, which isSid never matches; Handle closes the token on
    // every return path.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    const Handle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, which, buffer.data(), size, &size)) return {};
    // The SID points into buffer, which is freed on return, so its bytes are copied out into the
    // returned vector.
    const PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    const auto* first = static_cast<const BYTE*>(sid);
    return {first, first + ::GetLengthSid(sid)};
}

bool isSid(PSID sid, const std::vector<BYTE>& other)
{
    // An empty vector stands for a SID the token would not give, and it matches nothing.
    return !other.empty() && ::EqualSid(sid, const_cast<BYTE*>(other.data()));
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

// What lets a holder put a file into a folder of its own choosing, replace
// or remove one there, or give itself that right.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

FileSecurity::FileSecurity(const std::wstring& path)
{
    // The owner and DACL pointers point into m_descriptor, so only the descriptor is freed. On
    // failure all three are reset, which makes ownedByThisUser false and othersMayWrite true.
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &m_owner, nullptr, &m_rules, nullptr, &m_descriptor) != ERROR_SUCCESS) {
        m_descriptor = nullptr;
        m_owner = nullptr;
        m_rules = nullptr;
    }
}

FileSecurity::~FileSecurity()
{
    if (m_descriptor) ::LocalFree(m_descriptor);
}

bool FileSecurity::ownedByThisUser() const
{
    return m_owner && (isSid(m_owner, tokenSid(TokenUser)) || isSid(m_owner, tokenSid(TokenOwner)));
}

bool FileSecurity::othersMayWrite() const
{
    // An unread descriptor, and a NULL DACL on the next line, both count as writable by anyone.
    if (!m_descriptor) return true;
    if (!m_rules) return true;
    const std::vector<BYTE> user = tokenSid(TokenUser);
    const std::vector<BYTE> owner = tokenSid(TokenOwner);
    ACL_SIZE_INFORMATION size{};
    // A DACL that cannot be read counts as writable by others; the same holds for an entry that
    // cannot be fetched.
    if (!::GetAclInformation(m_rules, &size, sizeof size, AclSizeInformation)) return true;
    for (DWORD index = 0; index < size.AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(m_rules, index, &entry)) return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only for what is made inside applies to that, not here.
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        // Deny entries and object-specific entries are passed over, so no entry can lower the
        // answer from true to false.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
        // Both kinds hold the mask and the holder at the same places.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // An entry that grants only reading, for example FILE_READ_DATA, is skipped here.
        if ((allowed->Mask & kWriteRights) == 0) continue;
        const PSID holder = &allowed->SidStart;
        if (isSid(holder, user) || isSid(holder, owner) || isWellKnown(holder, WinLocalSystemSid) ||
            isWellKnown(holder, WinBuiltinAdministratorsSid) || isWellKnown(holder, WinCreatorOwnerSid))
            continue;
        // The first allowing entry whose holder is not one of those five settles the answer.
        return true;
    }
    return false;
}

std::wstring toWide(std::string_view utf8)
{
    if (utf8.empty()) return {};
    // The Win32 converters take an int length, so longer text cannot be passed to them.
    if (utf8.size() > INT_MAX) throw std::length_error("text too long");
    const int size = static_cast<int>(utf8.size());
    // The first call only measures; the second fills a string of exactly that length. A failed
    // measure gives 0 and an empty result.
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
    // The category is a function-local static, built once and thread-safely, so every error_code
    // compares equal on its address.
    static const WindowsCategory category;
    return category;
}

bool lockByteWithin(HANDLE file, DWORD offsetHigh, std::chrono::steady_clock::time_point deadline)
{
    constexpr std::chrono::milliseconds kRetryPause{2};
    for (;;) {
        // A fresh OVERLAPPED is used on every try, with Offset left at 0, so the byte locked is at
        // offsetHigh times 2^32.
        OVERLAPPED at{};
        at.OffsetHigh = offsetHigh;
        if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
        // Any error other than the lock being held fails at once, and GetLastError keeps the
        // call's own number.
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
    // The unlock must name the same one-byte range that lockByteWithin locked.
    at.OffsetHigh = offsetHigh;
    ::UnlockFileEx(file, 0, 1, 0, &at);
}

void throwLastError(const char* step, DWORD error)
{
    // The DWORD is cast to int for std::system_error; windowsCategory gives it the system's text.
    throw std::system_error(static_cast<int>(error), windowsCategory(), step);
}

}  // namespace tavrin::win
