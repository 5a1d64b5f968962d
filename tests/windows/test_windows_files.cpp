// The files of the Windows backends under wine: where Save.ini, the settings
// and the run record live (Save.ini beside the program only in a folder of
// the user's own), Save.ini replaced in one step by writers that take turns
// in the system's queue, the temporaries of killed writers cleaned up, UTF-8
// paths with characters outside ASCII, and the record's lines.

#include "platform/safe_file.h"
#include "platform/user_places.h"
#include "platform/windows_call.h"
#include "presets/preset_store.h"
#include "presets/remembered_port.h"
#include "record/run_record.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

bool runsUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A folder of the test's own, removed with what it holds.
class WindowsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("tavrin-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::vector<std::string> namesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

// Sets an environment variable for the test's length.
class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const fs::path& value) : m_name(name)
    {
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~EnvironmentValue() { ::SetEnvironmentVariableW(m_name, nullptr); }

private:
    const wchar_t* m_name;
};

TEST_F(WindowsFiles, SettingsAndTheRecordGoToTheUsersApplicationData)
{
    const EnvironmentValue roaming(L"APPDATA", m_dir / "Roaming");
    const EnvironmentValue local(L"LOCALAPPDATA", m_dir / "Local");
    EXPECT_EQ(userConfigFolder(), m_dir / "Roaming" / "tavrin");
    EXPECT_EQ(userStateFolder(), m_dir / "Local" / "tavrin");
    EXPECT_EQ(settingsFilePath(), m_dir / "Roaming" / "tavrin" / "tavrin.conf");
    EXPECT_EQ(runRecordPath(), m_dir / "Local" / "tavrin" / "runs.log");
}

// Gives a folder one more rule: holder (a string SID, "WD" for Everyone)
// allowed rights, for the folder itself and what is made in it.
bool allow(const fs::path& folder, const wchar_t* holder, DWORD rights)
{
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(holder, &sid)) return false;
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool done = false;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                nullptr, &descriptor) == ERROR_SUCCESS) {
        EXPLICIT_ACCESSW rule{};
        rule.grfAccessPermissions = rights;
        rule.grfAccessMode = GRANT_ACCESS;
        rule.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        rule.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        rule.Trustee.ptstrName = static_cast<LPWSTR>(sid);
        PACL rules = nullptr;
        if (::SetEntriesInAclW(1, &rule, old, &rules) == ERROR_SUCCESS) {
            done =
                ::SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, rules, nullptr) == ERROR_SUCCESS;
            ::LocalFree(rules);
        }
        ::LocalFree(descriptor);
    }
    ::LocalFree(sid);
    return done;
}

// Whether the folder's rules name holder: wine keeps a folder's rules as its
// Unix mode, which holds Everyone's rights and no other holder's.
bool namedInRules(const fs::path& folder, const wchar_t* holder)
{
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(holder, &sid)) return false;
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool named = false;
    ACL_SIZE_INFORMATION size{};
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules,
                                nullptr, &descriptor) == ERROR_SUCCESS &&
        rules && ::GetAclInformation(rules, &size, sizeof size, AclSizeInformation)) {
        for (DWORD i = 0; i < size.AceCount && !named; ++i) {
            void* entry = nullptr;
            named = ::GetAce(rules, i, &entry) && ::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, sid);
        }
    }
    if (descriptor) ::LocalFree(descriptor);
    ::LocalFree(sid);
    return named;
}

TEST_F(WindowsFiles, SaveIniStaysBesideTheProgramInAFolderOfTheUsersOwn)
{
    const EnvironmentValue roaming(L"APPDATA", m_dir / "Roaming");
    EXPECT_EQ(presetFilePath(m_dir, "C:/Program Files/Tavrin"), m_dir / "Save.ini");
    EXPECT_TRUE(namesIn(m_dir).empty()) << "the probe of the folder is gone";
    // A folder no file can be made in (here: one that does not exist).
    EXPECT_EQ(presetFilePath(m_dir / "missing", "C:/Program Files/Tavrin"), m_dir / "Roaming" / "tavrin" / "Save.ini");
    EXPECT_EQ(programDirectory().filename(), "windows") << programDirectory().string();
}

// A folder that others may write (add a file, change or delete one, change
// its rules) is no place for a Save.ini whose frames this user's runs send:
// Save.ini goes to %APPDATA% instead. Others who may only read do not count,
// nor do the system and the administrators, who may do anything anyway.
TEST_F(WindowsFiles, SaveIniGoesToApplicationDataWhenOthersMayWriteBesideTheProgram)
{
    const EnvironmentValue roaming(L"APPDATA", m_dir / "Roaming");
    const fs::path perUser = m_dir / "Roaming" / "tavrin" / "Save.ini";
    const struct {
        const char* folder;
        const wchar_t* holder;  // nullptr: the folder as it was made
        DWORD rights;
        bool beside;
    } cases[] = {
        {"own", nullptr, 0, true},
        {"read by all", L"WD", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, true},
        {"system", L"SY", FILE_ALL_ACCESS, true},
        {"administrators", L"BA", FILE_ALL_ACCESS, true},
        {"everyone adds files", L"WD", FILE_ADD_FILE, false},
        {"users change it", L"BU", FILE_GENERIC_WRITE | DELETE, false},
        {"signed-in users delete in it", L"AU", FILE_DELETE_CHILD, false},
        {"guests change its rules", L"BG", WRITE_DAC, false},
        {"another user owns it all", L"S-1-5-21-1-2-3-1001", GENERIC_ALL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = m_dir / c.folder;
        fs::create_directories(folder);
        if (c.holder) {
            ASSERT_TRUE(allow(folder, c.holder, c.rights));
            if (!namedInRules(folder, c.holder)) {
                std::cout << "[   NOTE   ] the system did not keep a rule for " << win::toUtf8(c.holder)
                          << " (wine keeps Everyone's alone): '" << c.folder << "' not checked here\n";
                continue;
            }
        }
        EXPECT_EQ(presetFilePath(folder, "C:/Program Files/Tavrin"), c.beside ? folder / "Save.ini" : perUser);
    }
}

TEST_F(WindowsFiles, AChangeReplacesTheFileWholeAndLeavesNoTemporary)
{
    const std::string file = (m_dir / "Save.ini").string();
    EXPECT_EQ(readWholeFile(file), std::nullopt);
    changeWholeFile(file, [](std::string_view old) {
        EXPECT_EQ(old, "");
        return std::string("[IO1]\r\nData1=01\r\n");
    });
    EXPECT_EQ(readWholeFile(file), "[IO1]\r\nData1=01\r\n");
    changeWholeFile(file, [](std::string_view old) { return std::string(old) + "DataCHK1=1\r\n"; });
    EXPECT_EQ(readWholeFile(file), "[IO1]\r\nData1=01\r\nDataCHK1=1\r\n");
    // The lock file stays, as the turns of later writers need it.
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"Save.ini", "Save.ini.lock"}));

    // A change that throws leaves the file as it was.
    EXPECT_THROW(changeWholeFile(file, [](std::string_view) -> std::string { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(readWholeFile(file), "[IO1]\r\nData1=01\r\nDataCHK1=1\r\n");
    EXPECT_EQ(namesIn(m_dir).size(), 2u);
}

TEST_F(WindowsFiles, WhatIsRefusedAndWhy)
{
    const fs::path readOnly = m_dir / "ro.ini";
    std::ofstream(readOnly) << "old";
    ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    try {
        changeWholeFile(readOnly.string(), [](std::string_view) { return std::string("new"); });
        ADD_FAILURE() << "a read-only file was changed";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), ERROR_ACCESS_DENIED) << failure.what();
    }
    EXPECT_EQ(readWholeFile(readOnly.string()), "old");
    ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_THROW(readWholeFile(m_dir.string()), RefusedFile);
    EXPECT_THROW(readWholeFile("\\\\.\\COM1"), RefusedFile) << "a device is never read as a file";
}

TEST_F(WindowsFiles, WritersTakeTurnsSoThatNoChangeIsLost)
{
    const std::string file = (m_dir / "Save.ini").string();
    constexpr int kWriters = 4;
    constexpr int kChanges = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < kChanges; ++i)
                changeWholeFile(file, [](std::string_view old) { return std::string(old) + "x"; });
        });
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(readWholeFile(file), std::string(kWriters * kChanges, 'x'));
}

// Another writer's turn held: a change waits for it in the system's queue
// and goes on as soon as the turn ends, not a polling interval later; every
// change of every writer is kept. Windows grants waiting locks in turn;
// wine wakes all waiters at once, so their order is not checked here.
TEST_F(WindowsFiles, AChangeWaitsItsTurnAndGoesOnOnceTheTurnEnds)
{
    const std::string file = (m_dir / "Save.ini").string();
    changeWholeFile(file, [](std::string_view) { return std::string(); });
    const win::Handle other(::CreateFileW((m_dir / "Save.ini.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                          win::kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other.isOpen());
    OVERLAPPED turn{};
    ASSERT_TRUE(::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn));
    constexpr int kWriters = 3;
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            changeWholeFile(file, [w](std::string_view old) { return std::string(old) + char('a' + w); });
            ++done;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(done, 0) << "a change went on while another writer had its turn";
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(::UnlockFileEx(other.get(), 0, 1, 0, &turn));
    for (std::thread& writer : writers) writer.join();
    // Generous for a busy machine; the lock polled every few milliseconds
    // would pass too, but a writer that timed out would not.
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(5));
    std::string all = readWholeFile(file).value_or("");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, "abc");
}

// Only the temporaries of writers that are gone, with the name, the look and
// the owner that a writer gives its temporaries, are removed by the next
// writer; nothing of the user's own, and no temporary of a running writer.
TEST_F(WindowsFiles, OnlyTheTemporariesOfKilledWritersAreRemoved)
{
    // A process that has ended: its number named no process once it was gone.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::wstring command = L"cmd.exe /c exit";
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &child));
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    const std::string ended = std::to_string(child.dwProcessId);
    const std::string running = std::to_string(::GetCurrentProcessId());
    const std::string marked = ".Save.ini.tavrin-tmp.";
    const struct {
        std::string name;
        bool hidden;
        bool folder;
        bool removed;
    } cases[] = {
        {marked + ended + ".a1b2c3", true, false, true},
        {marked + ended + ".zzzzzz", true, false, true},
        {marked + running + ".a1b2c3", true, false, false},
        // Wine shows every name that begins with a dot as hidden.
        {marked + ended + ".n0tH1d", false, false, runsUnderWine()},
        {marked + ended + ".f0ld3r", true, true, false},
        {marked + ended + ".a1b2", true, false, false},
        {marked + ended + ".a1b2c3.old", true, false, false},
        {".Other.ini.tavrin-tmp." + ended + ".a1b2c3", true, false, false},
        {"Save.ini.bak", false, false, false},
        {"Save.ini~", true, false, false},
    };
    for (const auto& c : cases) {
        const fs::path path = m_dir / c.name;
        if (c.folder)
            fs::create_directory(path);
        else
            std::ofstream(path, std::ios::binary) << "[IO5]\r\nData1=old\r\n";
        if (c.hidden)
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | (c.folder ? FILE_ATTRIBUTE_DIRECTORY : 0));
    }
    changeWholeFile((m_dir / "Save.ini").string(), [](std::string_view) { return std::string("[IO5]\r\n"); });
    for (const auto& c : cases) EXPECT_EQ(fs::exists(m_dir / c.name), !c.removed) << c.name;
    EXPECT_EQ(readWholeFile((m_dir / "Save.ini").string()), "[IO5]\r\n");
}

TEST_F(WindowsFiles, PathsOutsideAsciiAreTheSameFileForUsAndForWindows)
{
    const fs::path folder = m_dir / fs::path(L"\u8bbe\u7f6e");  // 设置
    fs::create_directories(folder);
    const std::string utf8 = (m_dir / "").string() + "\xE8\xAE\xBE\xE7\xBD\xAE/Save.ini";
    PresetStore store(utf8);
    store.WriteText("IO1", "Data1", "01 02");
    EXPECT_TRUE(fs::exists(folder / "Save.ini"));
    EXPECT_EQ(store.ReadText("IO1", "Data1", ""), "01 02");
    EXPECT_EQ(win::toUtf8(win::toWide("\xE8\xAE\xBE\xE7\xBD\xAE")), "\xE8\xAE\xBE\xE7\xBD\xAE");
}

TEST_F(WindowsFiles, APresetSavedIsThePresetLoaded)
{
    PresetStore store((m_dir / "Save.ini").string());
    EntryTable saved;
    saved.entry(3).setIncludeMark(true);
    store.SavePreset(5, saved);
    EntryTable loaded;
    store.LoadPreset(5, loaded);
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry want = saved.records()[n - 1];
        const DataEntry got = loaded.records()[n - 1];
        EXPECT_EQ(got.dataText, want.dataText) << n;
        EXPECT_EQ(got.baudChoice, want.baudChoice) << n;
        EXPECT_EQ(got.includeMark, want.includeMark) << n;
    }
    EXPECT_NE(readWholeFile((m_dir / "Save.ini").string())->find("[IO5]"), std::string::npos);
}

TEST_F(WindowsFiles, ThePortIsRememberedInTheSettingsFile)
{
    const fs::path settings = m_dir / "tavrin" / "tavrin.conf";
    EXPECT_EQ(rememberedPort(settings), "");
    rememberPort("COM3", settings);
    EXPECT_EQ(rememberedPort(settings), "COM3");
    rememberPort("COM10", settings);
    EXPECT_EQ(rememberedPort(settings), "COM10");
    EXPECT_EQ(readWholeFile(settings.string()), "[serial]\nlastPort=COM10\n");
}

TEST_F(WindowsFiles, TheRecordHoldsEveryLineOfEveryRun)
{
    const fs::path record = m_dir / "state" / "runs.log";
    std::ostringstream warnings;
    {
        RunRecord first(record, RunRecord::kCommandLineProgram, "\\\\.\\COM1", "0A", warnings, "tavrin-program");
        RunRecord second(record, RunRecord::kWindowProgram, "\\\\.\\COM2", "01", warnings, "tavrin");
        first.runStarted("IO7", m_dir / "Save.ini");
        second.frameSent(1, {0x3B, 0x00}, true);
        first.frameSent(2, {0xAA, 0xBB}, true);
        first.interrupted();
    }
    EXPECT_EQ(warnings.str(), "");
    std::ifstream in(record, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, time)) << line;
    EXPECT_NE(lines[0].find("\tcommand line\t\\\\.\\COM1\t0A\t-\t-\tstart IO7 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\twindow\t\\\\.\\COM2\t01\t1\t3B 00\tsent"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\t2\tAA BB\tsent"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("\t-\t-\tinterrupted"), std::string::npos) << lines[3];
    // Each line ends in its run's id and no unit; the two runs' ids differ.
    const std::regex runId(R"(\t([0-9a-z]+-[0-9a-z]+)\t-$)");
    std::vector<std::string> ids;
    for (const std::string& line : lines) {
        std::smatch found;
        EXPECT_TRUE(std::regex_search(line, found, runId)) << line;
        ids.push_back(found.size() > 1 ? found[1].str() : "");
    }
    EXPECT_EQ(ids[0], ids[2]);
    EXPECT_EQ(ids[0], ids[3]);
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(WindowsFiles, AFullRecordIsMovedAsideAndANewOneBegun)
{
    const fs::path record = m_dir / "runs.log";
    std::ofstream(record, std::ios::binary) << std::string(RunRecord::kMaxFileBytes - 10, '#') << '\n';
    std::ostringstream warnings;
    {
        RunRecord run(record, RunRecord::kCommandLineProgram, "\\\\.\\COM1", "01", warnings, "tavrin-program");
        run.frameSent(1, {0x01}, true);
    }
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(fs::file_size(record.string() + ".1"), RunRecord::kMaxFileBytes - 9);
    EXPECT_LT(fs::file_size(record), 200u);
}

// Another writer's turn (its lock on the byte far past the end) held: a
// line waits for it a moment, queued, and goes with the next line once the
// turn ends; a run that ends while it is still held drops its lines with
// one warning, and its request, granted later, keeps no one out.
TEST_F(WindowsFiles, ALineWaitsQueuedForAnotherWritersTurn)
{
    const fs::path record = m_dir / "runs.log";
    std::ofstream(record, std::ios::binary).flush();
    const win::Handle other(::CreateFileW(record.c_str(), GENERIC_WRITE, win::kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(other.isOpen());
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    const auto takeTurn = [&] {
        return ::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn) != 0;
    };
    const auto endTurn = [&] { return ::UnlockFileEx(other.get(), 0, 1, 0, &turn) != 0; };
    constexpr std::chrono::milliseconds kWait{200};
    std::ostringstream warnings;
    ASSERT_TRUE(takeTurn());
    {
        RunRecord run(record, RunRecord::kCommandLineProgram, "\\\\.\\COM1", "01", warnings, "tavrin-program", kWait);
        run.frameSent(1, {0x01}, true);
        EXPECT_EQ(fs::file_size(record), 0u);
        ASSERT_TRUE(endTurn());
        run.frameSent(2, {0x02}, true);
    }
    EXPECT_EQ(warnings.str(), "");
    std::ifstream in(record, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\t1\t01\tsent"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\t2\t02\tsent"), std::string::npos) << lines[1];

    ASSERT_TRUE(takeTurn());
    {
        RunRecord run(record, RunRecord::kCommandLineProgram, "\\\\.\\COM1", "01", warnings, "tavrin-program", kWait);
        run.frameSent(3, {0x03}, true);
    }
    EXPECT_NE(warnings.str().find("another process holds its lock"), std::string::npos) << warnings.str();
    ASSERT_TRUE(endTurn());
    std::ostringstream later;
    {
        RunRecord run(record, RunRecord::kCommandLineProgram, "\\\\.\\COM1", "01", later, "tavrin-program", kWait);
        run.frameSent(4, {0x04}, true);
    }
    EXPECT_EQ(later.str(), "");
    std::ifstream again(record, std::ios::binary);
    lines.clear();
    for (std::string line; std::getline(again, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("\t4\t04\tsent"), std::string::npos) << lines[2];
}

}  // namespace
}  // namespace tavrin
