// Standard output and standard error on Windows. A handle is a console when
// GetConsoleMode answers for it; only then is the C library's path (bytes in
// the console's code page) replaced. Each write converts the UTF-8 written
// so far up to its last whole character, so that a character split across
// two writes of the program still reaches the console whole.

#include "platform/console_output.h"

#include "platform/windows_call.h"

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>

namespace tavrin {
namespace {

// A console takes long texts in pieces; older ones refuse a write of more
// than about 64 KB at once.
constexpr std::size_t kConsoleChunk = 8192;
constexpr std::wstring_view kEraseToLineEnd = L"\x1b[K";

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// UTF-16 for the console, each LF as CR LF, as the C library's text mode
// wrote it: a console whose user set DISABLE_NEWLINE_AUTO_RETURN would
// otherwise start each line where the last one ended.
std::wstring consoleText(std::string_view utf8)
{
    std::wstring wide;
    for (const wchar_t c : win::toWide(utf8)) {
        if (c == L'\n' && (wide.empty() || wide.back() != L'\r')) wide += L'\r';
        wide += c;
    }
    return wide;
}

bool writeWide(HANDLE console, std::wstring_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min(text.size(), kConsoleChunk));
        if (!::WriteConsoleW(console, text.data(), chunk, &written, nullptr) || written == 0) return false;
        text.remove_prefix(written);
    }
    return true;
}

// ESC [ K by the console's own calls, for a console that shows escape
// sequences as text (one without ENABLE_VIRTUAL_TERMINAL_PROCESSING: the
// classic console of Windows 10 by default): the rest of the cursor's line
// becomes blank and the cursor stays.
void eraseToLineEnd(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console, &info)) return;
    const DWORD count = static_cast<DWORD>(std::max(0, info.dwSize.X - info.dwCursorPosition.X));
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(console, L' ', count, info.dwCursorPosition, &done);
    ::FillConsoleOutputAttribute(console, info.wAttributes, count, info.dwCursorPosition, &done);
}

bool writeToConsole(HANDLE console, std::string_view utf8)
{
    std::wstring text = consoleText(utf8);
    DWORD mode = 0;
    if (!::GetConsoleMode(console, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return writeWide(console, text);
    std::wstring_view rest = text;
    for (std::size_t at; (at = rest.find(kEraseToLineEnd)) != std::wstring_view::npos;) {
        if (!writeWide(console, rest.substr(0, at))) return false;
        eraseToLineEnd(console);
        rest.remove_prefix(at + kEraseToLineEnd.size());
    }
    return writeWide(console, rest);
}

}  // namespace

namespace win {

// The buffer under a stream whose handle is a console.
class ConsoleBuffer final : public std::streambuf {
public:
    ConsoleBuffer(HANDLE console, bool lineByLine) : m_console(console), m_lineByLine(lineByLine)
    {
        setp(m_bytes, m_bytes + sizeof m_bytes);
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!writeOut()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        if (m_lineByLine && c == '\n' && !writeOut()) return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::streamsize done = 0;
        while (done < count) {
            if (pptr() == epptr() && !writeOut()) return done;
            const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), count - done);
            std::copy_n(text + done, room, pptr());
            pbump(static_cast<int>(room));
            done += room;
        }
        if (m_lineByLine &&
            std::string_view(text, static_cast<std::size_t>(count)).find('\n') != std::string_view::npos)
            writeOut();
        return done;
    }

    int sync() override { return writeOut() ? 0 : -1; }

private:
    // Writes what is buffered, but for a character not yet whole.
    bool writeOut()
    {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        const std::size_t whole = wholeUtf8Length(pending);
        const bool written = writeToConsole(m_console, pending.substr(0, whole));
        const std::size_t kept = pending.size() - whole;
        std::copy_n(pending.data() + whole, kept, m_bytes);
        setp(m_bytes, m_bytes + sizeof m_bytes);
        pbump(static_cast<int>(kept));
        return written;
    }

    HANDLE m_console;
    bool m_lineByLine;
    char m_bytes[4096];
};

// One standard stream and the buffer it had before.
class RedirectedStream {
public:
    RedirectedStream(std::ostream& stream, DWORD handle, bool lineByLine) : m_stream(stream)
    {
        const HANDLE console = ::GetStdHandle(handle);
        if (!isConsole(console)) return;
        m_stream.flush();
        m_buffer = std::make_unique<ConsoleBuffer>(console, lineByLine);
        m_old = m_stream.rdbuf(m_buffer.get());
    }
    ~RedirectedStream()
    {
        if (!m_buffer) return;
        m_stream.flush();
        m_stream.rdbuf(m_old);
    }
    RedirectedStream(const RedirectedStream&) = delete;
    RedirectedStream& operator=(const RedirectedStream&) = delete;

private:
    std::ostream& m_stream;
    std::unique_ptr<ConsoleBuffer> m_buffer;
    std::streambuf* m_old = nullptr;
};

}  // namespace win

struct ConsoleOutput::System {
    win::RedirectedStream out{std::cout, STD_OUTPUT_HANDLE, true};
    win::RedirectedStream err{std::cerr, STD_ERROR_HANDLE, false};
};

void ConsoleOutput::SystemDeleter::operator()(System* system) const { delete system; }

ConsoleOutput::ConsoleOutput() : m_system(new System) {}

ConsoleOutput::~ConsoleOutput() = default;

void writeErrorNow(std::string_view text)
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(error)) {
        writeToConsole(error, text);
        return;
    }
    // As the C library's text mode writes a line end to a pipe or a file.
    std::string bytes;
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    DWORD written = 0;
    if (error && error != INVALID_HANDLE_VALUE)
        ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace tavrin
