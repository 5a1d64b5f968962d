#include "platform/user_places.h"
#include "presets/preset_store.h"
#include "presets/remembered_port.h"
#include "record/run_record.h"

#include "child_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

using testing_support::TempDir;

// Sets an environment variable for the life of the object, or unsets it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// The password database's home of the effective user.
std::filesystem::path databaseHome()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

TEST(UserPlaces, XdgVariablesWhenAbsoluteOtherwiseUnderHome)
{
    TempDir dir;
    const std::string home = dir / "home";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(dir / "x/config");
    struct Case {
        const char* configHome;  // relative to the test's folder when it starts with "x/"
        const char* stateHome;
        std::string config;
        std::string state;
    };
    const Case cases[] = {
        {"x/config", "x/state", dir / "x/config", dir / "x/state"},  // the state folder not made yet
        {nullptr, nullptr, home + "/.config", home + "/.local/state"},
        {"", "", home + "/.config", home + "/.local/state"},
        {"relative/config", "relative/state", home + "/.config", home + "/.local/state"},
    };
    ScopedEnv homeVariable("HOME", home.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configHome ? c.configHome : "(unset)");
        auto value = [&](const char* v) {
            return v && std::string_view(v).starts_with("x/") ? std::optional<std::string>(dir / v)
                   : v                                        ? std::optional<std::string>(v)
                                                              : std::nullopt;
        };
        const std::optional<std::string> configValue = value(c.configHome);
        const std::optional<std::string> stateValue = value(c.stateHome);
        ScopedEnv config("XDG_CONFIG_HOME", configValue ? configValue->c_str() : nullptr);
        ScopedEnv state("XDG_STATE_HOME", stateValue ? stateValue->c_str() : nullptr);
        EXPECT_EQ(userConfigHome(), c.config);
        EXPECT_EQ(userStateHome(), c.state);
        EXPECT_EQ(settingsFilePath(), std::filesystem::path(c.config) / "tavrin/tavrin.conf");
        EXPECT_EQ(runRecordPath(), std::filesystem::path(c.state) / "tavrin/runs.log");
    }
}

// Who acts in a test of ownership: the test's own user, or, when the test
// runs as root, also an ordinary user (nobody) in a forked child.
constexpr uid_t kNobody = 65534;
constexpr uid_t kThirdUser = 65533;

using testing_support::exitCodeOfChildAs;

std::vector<uid_t> actingUsers()
{
    if (::geteuid() == 0) return {0, kNobody};
    return {::geteuid()};
}

// The folders of one case: "mine" belongs to the acting user, "theirs" to
// another (nobody for root, root for anyone else), links are made by the
// acting user, by root and by a third user. Only the test's own folder is
// touched.
class OwnershipTest : public testing::Test {
protected:
    // A fresh set of folders for each case.
    void makeFolders(uid_t actor)
    {
        m_dir = std::make_unique<TempDir>();
        const uid_t other = actor == 0 ? kNobody : 0;
        ASSERT_EQ(::chmod(m_dir->path().c_str(), 0755), 0);
        for (const char* name : {"mine", "theirs", "mine/sub", "theirs/sub"})
            std::filesystem::create_directories(m_dir->path() / name);
        chownTo(at("mine"), actor);
        chownTo(at("mine/sub"), actor);
        chownTo(at("theirs"), other);
        chownTo(at("theirs/sub"), other);
        link("link-by-me", at("mine"), actor);
        link("link-by-root", at("mine"), 0);
        link("link-by-third", at("mine"), kThirdUser);
        link("link-to-theirs", at("theirs"), actor);
        std::ofstream(at("mine/file")) << "not a folder";
        chownTo(at("mine/file"), actor);
    }

    std::string at(const std::string& name) const { return *m_dir / name; }

    void chownTo(const std::string& path, uid_t user)
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
        }
    }
    void link(const char* name, const std::string& target, uid_t owner)
    {
        const std::string path = at(name);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        chownTo(path, owner);
    }

    std::unique_ptr<TempDir> m_dir;
};

TEST_F(OwnershipTest, HomeAndXdgFoldersAreUsedOnlyWhenTheyBelongToTheEffectiveUser)
{
    struct Case {
        const char* home;    // below the test's folder, or "relative:" for a relative value
        const char* config;  // nullptr: unset
        bool homeUsed;       // else the password database's home
        bool configUsed;     // else <home>/.config
        bool needsRoot;      // links and folders of other users only root can make
    };
    const Case cases[] = {
        {"mine", nullptr, true, false, false},
        {"mine", "mine/sub", true, true, false},
        {"mine", "mine/not-yet/config", true, true, false},
        {"mine", "mine/sub/../sub", true, true, false},
        {"theirs", nullptr, false, false, true},
        {"mine", "theirs/sub", true, false, true},
        {"mine", "theirs/not-yet", true, false, true},
        {"link-by-me", "link-by-me/sub", true, true, false},
        {"link-by-root", nullptr, true, false, true},
        {"link-by-third", "link-by-third/sub", false, false, true},
        {"link-to-theirs", nullptr, false, false, true},
        {"mine", "mine/sub/../../theirs", true, false, true},
        // The user's own file where the folder should be: writes fail there
        // and say so, rather than going elsewhere.
        {"mine", "mine/file", true, true, false},
        {"mine", "mine/file/below", true, true, false},
        {"relative:.", "relative:mine", false, false, false},
    };
    for (const uid_t actor : actingUsers()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("as uid ") + std::to_string(actor) + ": HOME " + c.home + ", config " +
                         (c.config ? c.config : "(unset)"));
            if (c.needsRoot && ::geteuid() != 0) continue;
            makeFolders(actor);
            auto value = [&](const char* v) {
                const std::string_view text(v);
                return text.starts_with("relative:") ? std::string(text.substr(9)) : at(v);
            };
            const std::string home = value(c.home);
            const std::optional<std::string> config = c.config ? std::optional(value(c.config)) : std::nullopt;
            const int code = exitCodeOfChildAs(actor, [&] {
                ::setenv("HOME", home.c_str(), 1);
                if (config)
                    ::setenv("XDG_CONFIG_HOME", config->c_str(), 1);
                else
                    ::unsetenv("XDG_CONFIG_HOME");
                const std::filesystem::path expectedHome = c.homeUsed ? std::filesystem::path(home) : databaseHome();
                if (userHome() != expectedHome) return 1;
                const std::filesystem::path expectedConfig =
                    c.configUsed ? std::filesystem::path(*config) : expectedHome / ".config";
                if (userConfigHome() != expectedConfig) return 2;
                if (settingsFilePath() != expectedConfig / "tavrin/tavrin.conf") return 3;
                return 0;
            });
            EXPECT_EQ(code, 0);
        }
    }
}

// A per-user folder is the user's alone (0700, less the umask), and nothing
// is made inside a folder of another user, not even by root.
TEST_F(OwnershipTest, FoldersAreMadePrivateAndNeverInsideAnotherUsersFolder)
{
    struct Case {
        const char* folder;
        mode_t umask;
        int error;  // 0: made
        mode_t mode;
        bool needsRoot;
    };
    const Case cases[] = {
        {"mine/a/b/tavrin", 022, 0, 0700, false},
        {"mine/a/b/tavrin", 077, 0, 0700, false},
        {"mine/a/b/tavrin", 0027, 0, 0700, false},
        {"mine/tavrin", 0377, 0, 0400, false},
        {"mine/sub", 022, 0, 0755, false},  // an existing folder is left as it is
        {"theirs/tavrin", 022, EPERM, 0, true},
        {"theirs/sub", 022, EPERM, 0, true},
        {"link-by-third/tavrin", 022, EPERM, 0, true},
        {"link-by-me/new", 022, 0, 0700, false},
    };
    for (const uid_t actor : actingUsers()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("as uid ") + std::to_string(actor) + ": " + c.folder);
            if (c.needsRoot && ::geteuid() != 0) continue;
            makeFolders(actor);
            const std::string folder = at(c.folder);
            const int code = exitCodeOfChildAs(actor, [&] {
                ::umask(c.umask);
                const std::error_code error = makeOwnFolder(folder);
                if (error.value() != c.error) return 1;
                struct stat info {};
                if (c.error != 0)
                    return ::lstat(folder.c_str(), &info) == 0 && c.folder != std::string("theirs/sub") ? 2 : 0;
                if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return 3;
                return (info.st_mode & 07777) == c.mode ? 0 : 4;
            });
            EXPECT_EQ(code, 0);
        }
    }
}

// The runtime folder is in XDG_RUNTIME_DIR only while that folder is the
// effective user's own and no one else may write it: root under sudo keeps
// the caller's, where a folder made by root would stay the user's and no
// use to them; otherwise it is /tmp/tavrin-<effective user>.
TEST_F(OwnershipTest, TheRuntimeFolderIsInXdgRuntimeDirOnlyWhenThatIsTheUsersOwnPrivateFolder)
{
    struct Case {
        const char* runtime;  // below the test's folder, "relative:" for a relative value, nullptr: unset
        mode_t mode;          // given to the folder when it is below the test's folder
        bool used;
        bool needsRoot;
    };
    const Case cases[] = {
        {"mine/sub", 0700, true, false},       {"mine/sub", 0755, true, false},
        {"link-by-me", 0700, true, false},     {"mine/sub", 0775, false, false},
        {"mine/sub", 0777, false, false},      {"theirs/sub", 0700, false, true},
        {"link-to-theirs", 0700, false, true}, {"link-by-third", 0700, false, true},
        {"relative:run", 0700, false, false},  {nullptr, 0700, false, false},
    };
    for (const uid_t actor : actingUsers()) {
        for (const Case& c : cases) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
            SCOPED_TRACE(std::string("as uid ") + std::to_string(actor) + ": " + (c.runtime ? c.runtime : "(unset)") +
                         " mode " + mode);
            if (c.needsRoot && ::geteuid() != 0) continue;
            makeFolders(actor);
            const std::string_view given = c.runtime ? c.runtime : "";
            const bool below = c.runtime && !given.starts_with("relative:");
            const std::string value = below ? at(c.runtime) : std::string(given.substr(given.find(':') + 1));
            if (below) ::chmod(std::filesystem::canonical(value).c_str(), c.mode);
            const int code = exitCodeOfChildAs(actor, [&] {
                if (c.runtime)
                    ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
                else
                    ::unsetenv("XDG_RUNTIME_DIR");
                const std::filesystem::path expected =
                    c.used ? std::filesystem::path(value) / "tavrin"
                           : std::filesystem::path("/tmp") / ("tavrin-" + std::to_string(::geteuid()));
                return userRuntimeFolder() == expected ? 0 : 1;
            });
            EXPECT_EQ(code, 0);
        }
    }
}

TEST(UserPlaces, ProgramDirectoryIsTheExecutablesFolderWhateverTheWorkingFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path("/");
    const std::filesystem::path folder = programDirectory();
    std::filesystem::current_path(before);

    EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(TAVRIN_TEST_BINARY_DIR));
}

class PresetPlaceTest : public testing::Test {
protected:
    TempDir dir;
    std::filesystem::path programDir = dir.path() / "bin";
    std::filesystem::path installedDir = dir.path() / "usr/bin";
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};

    void SetUp() override
    {
        std::filesystem::create_directories(programDir);
        std::filesystem::create_directories(installedDir);
        ::chmod(programDir.c_str(), 0755);
    }
};

TEST_F(PresetPlaceTest, WritableProgramFolderKeepsSaveIniBesideTheProgram)
{
    EXPECT_EQ(presetFilePath(programDir, installedDir), programDir / "Save.ini");
}

TEST_F(PresetPlaceTest, TheInstalledFolderUsesTheUsersConfigEvenWhenWritable)
{
    EXPECT_EQ(presetFilePath(installedDir, installedDir), dir.path() / "config/tavrin/Save.ini");
}

// A folder that someone else may write, or that is someone else's, or that
// the user may not write, is no portable place: Save.ini goes to the user's
// config home. Root may write any folder, so the unwritable case is judged by
// a child that runs as an ordinary user.
TEST_F(PresetPlaceTest, OnlyAFolderOfTheUsersOwnThatNoOneElseMayWriteIsThePortablePlace)
{
    struct Case {
        const char* name;
        mode_t mode;
        bool ownedByActor;  // else by another user (root for nobody, nobody for root)
        bool beside;        // else in the config home
    };
    const Case cases[] = {
        {"own, 0755", 0755, true, true},
        {"own, 0700", 0700, true, true},
        {"own, group may write", 0775, true, false},
        {"own, sticky and world-writable as /tmp", 01777, true, false},
        {"own, world-writable", 0757, true, false},
        {"own, read-only", 0555, true, false},
        {"another user's, 0755", 0755, false, false},
        {"another user's, 0777", 0777, false, false},
    };
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const uid_t actor : actingUsers()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("as uid ") + std::to_string(actor) + ": " + c.name);
            if (!c.ownedByActor && ::geteuid() != 0) continue;
            if (actor == 0 && std::string_view(c.name) == "own, read-only") continue;  // root writes it anyway
            const uid_t owner = c.ownedByActor ? actor : (actor == 0 ? kNobody : 0);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(programDir.c_str(), owner, owner), 0);
            }
            ASSERT_EQ(::chmod(programDir.c_str(), c.mode), 0);
            const std::filesystem::path configHome = dir.path() / ("config-" + std::to_string(actor));
            std::filesystem::create_directories(configHome);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(configHome.c_str(), actor, actor), 0);
            }
            const std::filesystem::path expected = c.beside ? programDir / "Save.ini" : configHome / "tavrin/Save.ini";
            const int code = exitCodeOfChildAs(actor, [&] {
                ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
                return presetFilePath(programDir, installedDir) == expected ? 0 : 1;
            });
            EXPECT_EQ(code, 0);
        }
    }
}

}  // namespace
}  // namespace tavrin
