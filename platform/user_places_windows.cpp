// The user's places on Windows: the roaming application data (%APPDATA%) for
// settings and presets, the local one (%LOCALAPPDATA%) for the run record, as
// Qt's QStandardPaths finds them too. Folders there are the user's own by the
// profile's access rules, which stand in for the owner checks made on Linux;
// the folder beside the program is judged by its owner and rules.

#include "platform/user_places.h"

#include "platform/windows_call.h"

#include <shlobj.h>

#include <string>
#include <system_error>
#include <vector>

namespace tavrin {
namespace {

constexpr wchar_t kAppFolder[] = L"tavrin";

std::wstring environmentValue(const wchar_t* name)
{
    std::vector<wchar_t> value(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) return {value.data(), length};
        value.resize(length);
    }
}

// The variable when it holds an absolute path (what Windows sets it to, and
// what a test or a portable setup may put in its place), else the known folder.
std::filesystem::path knownFolder(const wchar_t* variable, const KNOWNFOLDERID& id)
{
    const std::filesystem::path fromEnvironment(environmentValue(variable));
    if (fromEnvironment.is_absolute()) return fromEnvironment;
    wchar_t* path = nullptr;
    std::filesystem::path found;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) found = path;
    ::CoTaskMemFree(path);
    return found;
}

// Whether this process may make files in folder: the one answer that takes
// the folder's access rules, its read-only mark and the volume's into account
// is trying.
bool mayCreateFilesIn(const std::filesystem::path& folder)
{
    const std::filesystem::path probe = folder / (L".tavrin-probe-" + std::to_wstring(::GetCurrentProcessId()));
    const win::Handle file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return file.isOpen();
}

}  // namespace

bool belongsToEffectiveUser(const std::filesystem::path& path) { return path.is_absolute(); }

std::filesystem::path userHome() { return knownFolder(L"USERPROFILE", FOLDERID_Profile); }

std::filesystem::path userConfigHome() { return knownFolder(L"APPDATA", FOLDERID_RoamingAppData); }

std::filesystem::path userStateHome() { return knownFolder(L"LOCALAPPDATA", FOLDERID_LocalAppData); }

std::filesystem::path programDirectory()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) return std::filesystem::path(std::wstring(path.data(), length)).parent_path();
        path.resize(path.size() * 2);
    }
}

std::filesystem::path userConfigFolder() { return userConfigHome() / kAppFolder; }

std::filesystem::path userStateFolder() { return userStateHome() / kAppFolder; }

// A copy unpacked into a folder of the user's own (the desktop, Downloads)
// keeps Save.ini beside itself, as the program always has on Windows. One
// in a folder that other users may write (C:\Tools made at the drive's
// root, where every signed-in user may add and change files; a share; a
// FAT stick, which keeps no rules at all) keeps it per user instead, as on
// Linux for a shared folder: another user could put a Save.ini of theirs
// there whose frames this user's runs would send. So does one under
// Program Files, where users may not write. installedDirectory plays no
// part: Windows installs by folder rights.
std::filesystem::path portableOrConfigFolder(const std::filesystem::path& programDir,
                                             const std::filesystem::path& /*installedDirectory*/)
{
    if (programDir.empty()) return userConfigFolder();
    const win::FileSecurity folder(programDir.wstring());
    if (folder.ownedByThisUser() && !folder.othersMayWrite() && mayCreateFilesIn(programDir)) return programDir;
    return userConfigFolder();
}

std::error_code makeOwnFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error;
    if (!std::filesystem::is_directory(folder, error))
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    return {};
}

void makeFolderFor(const std::filesystem::path& file) { makeOwnFolder(file.parent_path()); }

std::filesystem::path userRuntimeFolder()
{
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
    return std::filesystem::path(std::wstring(temporary, length)) / kAppFolder;
}

}  // namespace tavrin
