#include "presets/ini_document.h"

#include <algorithm>

namespace tavrin {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLf = "\n";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters fold: names are ASCII, and folding other bytes by a
// locale would make the match depend on the machine.
bool sameName(std::string_view a, std::string_view b)
{
    a = trimBlanks(a);
    b = trimBlanks(b);
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::optional<std::string_view> headerName(std::string_view text)
{
    const std::string_view rest = trimBlanks(text);
    if (rest.empty() || rest.front() != '[') return std::nullopt;
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return rest.substr(1, close - 1);
}

// Position of the "=" that makes text a key line, or npos. Header lines never
// reach this: callers look only inside a section's lines.
std::size_t keyEquals(std::string_view text)
{
    const std::string_view rest = trimBlanks(text);
    if (!rest.empty() && rest.front() == ';') return std::string_view::npos;
    return text.find('=');
}

}  // namespace

IniDocument::Line IniDocument::makeLine(std::string text, std::string_view end)
{
    const bool header = headerName(text).has_value();
    return {std::move(text), end, header};
}

IniDocument::IniDocument(std::string_view bytes)
{
    // Else the first line would read "\xEF\xBB\xBF[IO-1]", no header at all,
    // and the first section of such a file would never be found.
    if (bytes.starts_with(kUtf8ByteOrderMark)) {
        m_byteOrderMark = kUtf8ByteOrderMark;
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    }
    m_lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos) {
            m_lines.push_back(makeLine(std::string(bytes.substr(pos)), {}));
            break;
        }
        const bool crlf = lf > pos && bytes[lf - 1] == '\r';
        const std::size_t textEnd = crlf ? lf - 1 : lf;
        m_lines.push_back(makeLine(std::string(bytes.substr(pos, textEnd - pos)), crlf ? kCrLf : kLf));
        pos = lf + 1;
    }
}

std::size_t IniDocument::findSection(std::string_view section) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].header && sameName(*headerName(m_lines[i].text), section)) return i;
    }
    return std::string::npos;
}

std::size_t IniDocument::sectionEnd(std::size_t header) const
{
    for (std::size_t i = header + 1; i < m_lines.size(); ++i) {
        if (m_lines[i].header) return i;
    }
    return m_lines.size();
}

std::size_t IniDocument::findKey(std::size_t header, std::size_t end, std::string_view key) const
{
    for (std::size_t i = header + 1; i < end; ++i) {
        const std::string_view text = m_lines[i].text;
        const std::size_t equals = keyEquals(text);
        if (equals != std::string_view::npos && sameName(text.substr(0, equals), key)) return i;
    }
    return std::string::npos;
}

std::optional<std::string_view> IniDocument::value(std::string_view section, std::string_view key) const
{
    const std::size_t header = findSection(section);
    if (header == std::string::npos) return std::nullopt;
    const std::size_t line = findKey(header, sectionEnd(header), key);
    if (line == std::string::npos) return std::nullopt;
    const std::string_view text = m_lines[line].text;
    return trimBlanks(text.substr(text.find('=') + 1));
}

void IniDocument::endLine(std::size_t index)
{
    if (m_lines[index].end.empty()) m_lines[index].end = kCrLf;
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    std::string oneLine(value);
    std::replace_if(
        oneLine.begin(), oneLine.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    Line keyLine = makeLine(std::string(key) + "=" + oneLine, kCrLf);

    const std::size_t header = findSection(section);
    if (header == std::string::npos) {
        if (!m_lines.empty()) endLine(m_lines.size() - 1);
        // Appended piece by piece: GCC 12 at -O3 takes "[" + std::string(...)
        // for an overlapping copy (a false -Wrestrict, GCC bug 105651).
        std::string headerText = "[";
        headerText.append(section).append("]");
        m_lines.push_back(makeLine(std::move(headerText), kCrLf));
        m_lines.push_back(std::move(keyLine));
        return;
    }

    const std::size_t end = sectionEnd(header);
    const std::size_t existing = findKey(header, end, key);
    if (existing != std::string::npos) {
        Line& line = m_lines[existing];
        line = makeLine(line.text.substr(0, line.text.find('=') + 1) + oneLine, line.end);
        return;
    }

    // After the last key line rather than at the section's end, so that the
    // blank lines and comments that close a section stay where they were.
    std::size_t after = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (keyEquals(m_lines[i].text) != std::string_view::npos) after = i;
    }
    endLine(after);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(keyLine));
}

std::string IniDocument::bytes() const
{
    std::size_t size = m_byteOrderMark.size();
    for (const Line& line : m_lines) size += line.text.size() + line.end.size();
    std::string out;
    out.reserve(size);
    out.append(m_byteOrderMark);
    for (const Line& line : m_lines) out.append(line.text).append(line.end);
    return out;
}

}  // namespace tavrin
