#include "platform/user_places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace tavrin {
namespace {

constexpr char kAppFolder[] = "tavrin";

std::filesystem::path homeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // A service or a cron job may run without HOME; the password database
    // still knows the user's home.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The XDG rule: a relative path in the variable is invalid and is ignored.
std::filesystem::path baseDirectory(const char* variable, const std::filesystem::path& fallback)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return homeDirectory() / fallback;
}

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

}  // namespace

std::filesystem::path userConfigHome() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path userStateHome() { return baseDirectory("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path programDirectory()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::filesystem::path presetFilePath(const std::filesystem::path& programDir,
                                     const std::filesystem::path& installedDirectory)
{
    if (!sameFolder(programDir, installedDirectory) && ::access(programDir.c_str(), W_OK) == 0)
        return programDir / "Save.ini";
    return userConfigHome() / kAppFolder / "Save.ini";
}

void makeFolderFor(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
}

std::filesystem::path settingsFilePath() { return userConfigHome() / kAppFolder / "tavrin.conf"; }

std::filesystem::path runRecordPath() { return userStateHome() / kAppFolder / "runs.log"; }

std::filesystem::path userRuntimeFolder()
{
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/')
        return std::filesystem::path(value) / kAppFolder;
    // What the XDG rules ask for in its absence: a folder of the same kind,
    // the user's alone and gone at the next boot, as tmux keeps its sockets.
    return std::filesystem::path("/tmp") / (std::string(kAppFolder) + "-" + std::to_string(::getuid()));
}

}  // namespace tavrin
