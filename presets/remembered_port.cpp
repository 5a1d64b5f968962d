#include "presets/remembered_port.h"

#include "platform/posix_call.h"
#include "platform/safe_file.h"
#include "presets/ini_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace tavrin {
namespace {

using posix::throwErrno;

constexpr char kSection[] = "serial";
constexpr char kKey[] = "lastPort";
// Far more than a settings file of a few lines ever holds.
constexpr off_t kMaxSettingsBytes = 64 * 1024;

// Qt's settings put a value in double quotes when it has blanks at its ends
// or characters that the INI form would otherwise take for syntax, with a
// backslash before each quote and backslash inside.
std::string unquoted(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '\\' || value[i + 1] == '"')) ++i;
        text += value[i];
    }
    return text;
}

// The value as Qt would write it, so that both read it back the same. A line
// end would start a line of the file's own: it becomes a blank.
std::string quotedWhereNeeded(std::string_view port)
{
    std::string value(port);
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    const bool needsQuotes = !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                                                value.back() == '\t' || value.find_first_of("\";,\\") != std::string::npos);
    if (!needsQuotes) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// Who made a link decides whether it is followed, as the kernel's
// protected_symlinks rule decides in a shared folder.
bool isLinkOfAnother(const struct stat& info, bool rootAllowed)
{
    return S_ISLNK(info.st_mode) && info.st_uid != ::geteuid() && !(rootAllowed && info.st_uid == 0);
}

// The file's bytes, or nullopt when it is missing, no regular file, too
// large or unreadable. Read without a lock: the file is only ever replaced
// whole (its folder is the user's own), so no reader can see it half
// written, and another user who may open it cannot hold the start up.
std::optional<std::string> settingsBytes(const std::filesystem::path& settingsFile)
{
    struct stat info {};
    if (::lstat(settingsFile.c_str(), &info) != 0 || isLinkOfAnother(info, true)) return std::nullopt;
    const posix::FileDescriptor file(posix::retryOnEintr(
        [&] { return ::open(settingsFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }));
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kMaxSettingsBytes)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(kMaxSettingsBytes) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        const ssize_t got =
            posix::retryOnEintr([&] { return ::read(file.get(), bytes.data() + used, bytes.size() - used); });
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        if (used == bytes.size()) return std::nullopt;  // grew past the bound meanwhile
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

std::filesystem::path settingsFilePath() { return userConfigFolder() / "tavrin.conf"; }

std::string rememberedPort(const std::filesystem::path& settingsFile)
{
    const std::optional<std::string> bytes = settingsBytes(settingsFile);
    if (!bytes) return {};
    const IniDocument settings(*bytes);
    const std::optional<std::string_view> value = settings.value(kSection, kKey);
    if (!value) return {};
    return unquoted(*value);
}

void rememberPort(std::string_view port, const std::filesystem::path& settingsFile)
{
    if (const std::error_code folder = makeOwnFolder(settingsFile.parent_path()))
        throw std::system_error(folder, "folder");
    // A missing file is made by the change below, as any new file is: 0666
    // less the umask.
    struct stat info {};
    if (::lstat(settingsFile.c_str(), &info) == 0) {
        if (isLinkOfAnother(info, false)) throwErrno("symbolic link of another user", EPERM);
    } else if (errno != ENOENT) {
        throwErrno("lstat");
    }
    const std::string value = quotedWhereNeeded(port);
    changeWholeFile(settingsFile.string(), [&](std::string_view old) {
        // A new file in the form Qt wrote it.
        if (old.find_first_not_of(" \t\r\n") == std::string_view::npos)
            return std::string("[") + kSection + "]\n" + kKey + "=" + value + "\n";
        IniDocument settings(old);
        settings.setValue(kSection, kKey, value);
        return settings.bytes();
    });
}

}  // namespace tavrin
