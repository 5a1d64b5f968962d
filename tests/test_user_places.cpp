/*
 * Checks where the program looks for its files: config and state folders from the XDG variables or
 * HOME, the executable's own folder, and the folder chosen for Save.ini. ScopedEnv sets a variable
 * for one scope and then restores it. PresetPlaceTest builds a temporary tree holding a program
 * folder and an installed folder, and points XDG_CONFIG_HOME inside it.
 */
#include "platform/user_places.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavrin {
namespace {

using testing_support::TempDir;

// Sets an environment variable for the life of the object, or unsets it.
class ScopedEnv {
public:
    // m_name keeps the pointer rather than a copy, so name must outlive the object; every use here
    // passes a string literal. A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied now, since a later setenv may invalidate the pointer that getenv
        // returned.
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

TEST(UserPlaces, XdgVariablesWhenAbsoluteOtherwiseUnderHome)
{
    struct Case {
        const char* configHome;
        const char* stateHome;
        const char* config;
        const char* state;
    };
    // Empty and relative XDG values both fall back under HOME, just as an unset one does.
    const Case cases[] = {
        {"/x/config", "/x/state", "/x/config", "/x/state"},
        {nullptr, nullptr, "/home/tech/.config", "/home/tech/.local/state"},
        {"", "", "/home/tech/.config", "/home/tech/.local/state"},
        {"relative/config", "relative/state", "/home/tech/.config", "/home/tech/.local/state"},
    };
    ScopedEnv home("HOME", "/home/tech");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configHome ? c.configHome : "(unset)");
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(userConfigHome(), c.config);
        EXPECT_EQ(userStateHome(), c.state);
        EXPECT_EQ(settingsFilePath(), std::filesystem::path(c.config) / "tavrin/tavrin.conf");
        EXPECT_EQ(runRecordPath(), std::filesystem::path(c.state) / "tavrin/runs.log");
    }
}

TEST(UserPlaces, ProgramDirectoryIsTheExecutablesFolderWhateverTheWorkingFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path("/");
    const std::filesystem::path folder = programDirectory();
    // The working folder is put back before the check, so a failure leaves it unchanged. canonical
    // resolves symlinks on both sides.
    std::filesystem::current_path(before);

    EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(TAVRIN_TEST_BINARY_DIR));
}

class PresetPlaceTest : public testing::Test {
protected:
    TempDir dir;
    std::filesystem::path programDir = dir.path() / "bin";
    std::filesystem::path installedDir = dir.path() / "usr/bin";
    // Built after dir, so every test points XDG_CONFIG_HOME into its own temporary tree.
    ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};

    void SetUp() override
    {
        std::filesystem::create_directories(programDir);
        std::filesystem::create_directories(installedDir);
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

// Root may write any folder, so the unwritable case is judged by a child
// that runs as an ordinary user.
TEST_F(PresetPlaceTest, ReadOnlyProgramFolderUsesTheUsersConfig)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // 0755 lets the unprivileged child reach programDir, which 0555 makes unwritable even to its
    // owner.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(programDir.c_str(), 0555), 0);
    struct Case {
        const char* configHome;  // nullptr: unset, so HOME decides
        std::string expected;
    };
    const Case cases[] = {
        {"/elsewhere/config", "/elsewhere/config/tavrin/Save.ini"},
        {nullptr, "/home/nobody/.config/tavrin/Save.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The group is dropped first, since after setuid the process may no longer call
            // setgid. Exit 2 marks a failed drop.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::setenv("HOME", "/home/nobody", 1);
            if (c.configHome)
                ::setenv("XDG_CONFIG_HOME", c.configHome, 1);
            else
                ::unsetenv("XDG_CONFIG_HOME");
            ::_exit(presetFilePath(programDir, installedDir) == c.expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
}  // namespace tavrin
