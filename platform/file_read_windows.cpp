// Reading a file on Windows. Readers open with every sharing mode, so that
// neither they nor a change (safe_file_windows.cpp), which replaces the file
// whole in one move, wait for the other: no change is ever made in place
// here, and a reader has no writer to wait for. The user's folders are their
// own by the profile's access rules, so no link of another user stands at a
// name there.

#include "platform/file_read.h"

#include "platform/windows_call.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>

namespace tavrin {
namespace {

using win::Handle;
using win::throwLastError;
using win::toWide;

using win::kShareAll;

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

[[noreturn]] void refuse(const char* why, DWORD error)
{
    throw RefusedFile(static_cast<int>(error), win::windowsCategory(), why);
}

// The device names that Win32 maps in every folder, whatever follows them
// after a dot: a path ending in one names a device, not a file.
bool isDeviceName(const std::filesystem::path& path)
{
    static constexpr std::wstring_view kReserved[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    const std::wstring text = path.wstring();
    if (text.starts_with(L"\\\\.\\") || text.starts_with(L"\\\\?\\GLOBALROOT")) return true;
    std::wstring stem = path.filename().wstring();
    stem = stem.substr(0, stem.find(L'.'));
    for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    for (const std::wstring_view name : kReserved)
        if (stem == name) return true;
    const bool numbered = stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) &&
                          stem[3] >= L'1' && stem[3] <= L'9';
    return numbered;
}

}  // namespace

std::optional<FileContent> readFile(const std::string& path, const ReadOptions& options)
{
    const std::wstring name = toWide(path);
    // A device (a port, the console) is never opened: opening may already
    // change its lines, and reading could wait for ever.
    if (isDeviceName(name)) refuse("not a regular file", ERROR_BAD_FILE_TYPE);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) return std::nullopt;
        throwLastError("read", error);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) refuse("not a regular file", ERROR_DIRECTORY);
    const Handle file(
        ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) return std::nullopt;
        throwLastError("open", error);
    }
    // A device or a pipe at the name (\\.\COM1, a named pipe) is never read.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) refuse("not a regular file", ERROR_BAD_FILE_TYPE);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) throwLastError("size");
    FileContent content;
    content.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    content.identity = {info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    if (content.size > options.maxBytes && !options.cutAtMax) refuse("file too large", ERROR_FILE_TOO_LARGE);
    std::string& bytes = content.bytes;
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(content.size, options.maxBytes)));
    std::size_t used = 0;
    while (used < bytes.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + used, static_cast<DWORD>(bytes.size() - used), &got, nullptr))
            throwLastError("read");
        if (got == 0) break;  // shortened meanwhile
        used += got;
    }
    bytes.resize(used);
    return content;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::optional<FileContent> content = readFile(path, ReadOptions{});
    if (!content) return std::nullopt;
    return std::move(content->bytes);
}

FileKind fileKindAt(const std::string& path, bool /*followLink*/)
{
    if (isDeviceName(toWide(path))) return FileKind::characterDevice;
    const DWORD attributes = ::GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::none;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::folder;
    return FileKind::regular;
}

}  // namespace tavrin
