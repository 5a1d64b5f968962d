#include "platform/system_facts.h"

#include "platform/windows_call.h"

#include <ctime>
#include <vector>

namespace tavrin {

long localTime(std::time_t seconds, std::tm& local)
{
    ::localtime_s(&local, &seconds);
    std::tm asUtc = local;
    return static_cast<long>((::_mkgmtime(&asUtc) - seconds) / 60);
}

unsigned long processId() { return ::GetCurrentProcessId(); }

// The device namespace (\\.\) and the paths taken without parsing (\\?\),
// which the standard library would read as a folder "." or "?" below the root.
bool wholeAsSpelled(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    const auto separator = [&text](std::size_t i) { return text[i] == L'\\' || text[i] == L'/'; };
    return text.size() >= 4 && separator(0) && separator(1) && (text[2] == L'.' || text[2] == L'?') && separator(3);
}

// Read in UTF-16, as the system keeps it: the C runtime's getenv gives the
// value in the ANSI code page, which loses what it cannot spell.
std::string environmentValue(const char* name)
{
    const std::wstring wideName = win::toWide(name);
    std::vector<wchar_t> value(256);
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) return win::toUtf8(std::wstring_view(value.data(), length));
        value.resize(length);
    }
}

}  // namespace tavrin
