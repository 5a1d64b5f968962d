#include "presets/ini_document.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace tavrin {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxRecordSize = (std::size_t{1} << 28) - 1;
constexpr std::size_t kMaxTextSize = std::numeric_limits<std::uint32_t>::max();

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first c in text from pos, or npos. Most lines of an INI file are a few
// bytes long, shorter than the start of a call of memchr costs.
std::size_t findByte(std::string_view text, char c, std::size_t pos = 0)
{
    const std::size_t quick = std::min(text.size(), pos + 32);
    for (std::size_t i = pos; i < quick; ++i)
        if (text[i] == c) return i;
    return quick < text.size() ? text.find(c, quick) : std::string_view::npos;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string_view> headerName(std::string_view text)
{
    const std::string_view rest = IniDocument::trimBlanks(text);
    if (rest.empty() || rest.front() != '[') return std::nullopt;
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return rest.substr(1, close - 1);
}

bool isComment(std::string_view text)
{
    const std::string_view rest = IniDocument::trimBlanks(text);
    return !rest.empty() && rest.front() == ';';
}

std::string_view endText(std::uint32_t end)
{
    switch (end) {
    case 2: return "\r\n";
    case 1: return "\n";
    default: return {};
    }
}

}  // namespace

std::string_view IniDocument::trimBlanks(std::string_view text)
{
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && isBlank(text[first])) ++first;
    while (end > first && isBlank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

// Only ASCII letters fold: names are ASCII, and folding other bytes by a
// locale would make the match depend on the machine.
bool IniDocument::sameName(std::string_view a, std::string_view b)
{
    a = trimBlanks(a);
    b = trimBlanks(b);
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::size_t IniDocument::splitLines(std::string_view bytes, std::vector<Record>* records)
{
    std::size_t count = 0;
    Record last{};
    bool open = false;  // last is a run of passive lines that the next may join
    // A line, or from begin a run of passive lines of which the last ends
    // at begin + size.
    const auto put = [&](std::size_t begin, std::size_t size, End end, Kind kind) {
        if (kind == kPassive && open && begin + size - last.begin <= kMaxRecordSize) {
            last.size = static_cast<std::uint32_t>(begin + size - last.begin);
            last.end = end;
            if (records) records->back() = last;
            return;
        }
        if (size > kMaxRecordSize) throw std::length_error("a line of the INI file is too long");
        last = Record{};
        last.begin = static_cast<std::uint32_t>(begin);
        last.size = static_cast<std::uint32_t>(size);
        last.end = end;
        last.kind = kind;
        open = kind == kPassive;
        ++count;
        if (records) records->push_back(last);
    };
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Empty lines a byte or two at a time, as one run: a file of line
        // ends alone is tens of millions of them.
        std::size_t empty = pos;
        End emptyEnd = kLf;
        while (empty - pos < kMaxRecordSize && empty < bytes.size()) {
            if (bytes[empty] == '\n') {
                emptyEnd = kLf;
                empty += 1;
            } else if (bytes[empty] == '\r' && empty + 1 < bytes.size() && bytes[empty + 1] == '\n') {
                emptyEnd = kCrLf;
                empty += 2;
            } else {
                break;
            }
        }
        if (empty > pos) {
            put(pos, empty - pos - (emptyEnd == kCrLf ? 2 : 1), emptyEnd, kPassive);
            pos = empty;
            continue;
        }
        const std::size_t lf = findByte(bytes, '\n', pos);
        if (lf == std::string_view::npos) {
            put(pos, bytes.size() - pos, kNoEnd, kindOf(bytes.substr(pos)));
            break;
        }
        const bool crlf = lf > pos && bytes[lf - 1] == '\r';
        const std::size_t textEnd = crlf ? lf - 1 : lf;
        put(pos, textEnd - pos, crlf ? kCrLf : kLf, kindOf(bytes.substr(pos, textEnd - pos)));
        pos = lf + 1;
    }
    return count;
}

IniDocument::Kind IniDocument::kindOf(std::string_view text)
{
    const std::string_view rest = trimBlanks(text);
    if (rest.empty()) return kPassive;
    if (rest.front() == '[' && findByte(rest, ']') != std::string_view::npos) return kHeader;
    if (rest.front() == ';') return kPassive;
    return findByte(text, '=') != std::string_view::npos ? kKey : kPassive;
}

IniDocument::IniDocument(std::string_view bytes) : IniDocument(TakeOver{}, std::string(bytes)) {}

IniDocument IniDocument::fromBytes(std::string bytes) { return IniDocument(TakeOver{}, std::move(bytes)); }

IniDocument::IniDocument(TakeOver, std::string bytes) : m_text(std::move(bytes))
{
    // Else the first line would read "\xEF\xBB\xBF[IO-1]", no header at all,
    // and the first section of such a file would never be found.
    if (m_text.starts_with(kUtf8ByteOrderMark)) {
        m_byteOrderMark = kUtf8ByteOrderMark;
        m_text.erase(0, kUtf8ByteOrderMark.size());
    }
    if (m_text.size() >= kMaxTextSize) throw std::length_error("the INI file is too large");
    // Counted first, so that the list takes no more memory than it needs:
    // a file of short lines has nearly as many records as bytes / 3.
    m_records.reserve(splitLines(m_text, nullptr));
    splitLines(m_text, &m_records);
    indexHeaders();
}

void IniDocument::indexHeaders()
{
    m_headers.clear();
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].kind == kHeader) m_headers.push_back(static_cast<std::uint32_t>(i));
}

std::string_view IniDocument::textOf(const Record& record) const
{
    return std::string_view(m_text).substr(record.begin, record.size);
}

IniDocument::Record IniDocument::addedLine(std::string_view text, End end)
{
    if (text.size() > kMaxRecordSize || m_text.size() + text.size() >= kMaxTextSize)
        throw std::length_error("the INI file is too large");
    Record record{};
    record.begin = static_cast<std::uint32_t>(m_text.size());
    record.size = static_cast<std::uint32_t>(text.size());
    record.end = end;
    record.kind = kindOf(text);
    m_text.append(text);
    return record;
}

std::size_t IniDocument::findSection(std::string_view section) const
{
    for (std::size_t h = 0; h < m_headers.size(); ++h)
        if (sameName(*headerName(textOf(m_records[m_headers[h]])), section)) return h;
    return kNotFound;
}

std::size_t IniDocument::sectionEnd(std::size_t h) const
{
    return h + 1 < m_headers.size() ? m_headers[h + 1] : m_records.size();
}

std::size_t IniDocument::findKey(std::size_t first, std::size_t end, std::string_view key) const
{
    for (std::size_t i = first; i < end; ++i) {
        if (m_records[i].kind != kKey) continue;
        const std::string_view text = textOf(m_records[i]);
        if (sameName(text.substr(0, findByte(text, '=')), key)) return i;
    }
    return kNotFound;
}

std::optional<std::string_view> IniDocument::value(std::string_view section, std::string_view key) const
{
    const std::size_t h = findSection(section);
    if (h == kNotFound) return std::nullopt;
    const std::size_t line = findKey(m_headers[h] + 1, sectionEnd(h), key);
    if (line == kNotFound) return std::nullopt;
    const std::string_view text = textOf(m_records[line]);
    return trimBlanks(text.substr(findByte(text, '=') + 1));
}

bool IniDocument::hasSection(std::string_view section) const { return findSection(section) != kNotFound; }

bool IniDocument::forEachKey(std::string_view section,
                             const std::function<void(std::string_view name, std::string_view value)>& visit) const
{
    const std::size_t h = findSection(section);
    if (h == kNotFound) return false;
    for (std::size_t i = m_headers[h] + 1, end = sectionEnd(h); i < end; ++i) {
        if (m_records[i].kind != kKey) continue;
        const std::string_view text = textOf(m_records[i]);
        const std::size_t equals = findByte(text, '=');
        visit(trimBlanks(text.substr(0, equals)), trimBlanks(text.substr(equals + 1)));
    }
    return true;
}

void IniDocument::forEachLine(const std::function<void(const Line&)>& visit) const
{
    Line line;
    for (const Record& record : m_records) {
        const std::string_view text = textOf(record);
        if (record.kind != kPassive) {
            ++line.number;
            line.text = text;
            line.end = endText(record.end);
            if (record.kind == kHeader) {
                const std::string_view trimmed = trimBlanks(text);
                const std::size_t close = trimmed.find(']');
                line.kind = Line::Kind::header;
                line.name = trimBlanks(trimmed.substr(1, close - 1));
                line.value = trimmed.substr(close + 1);
            } else {
                const std::size_t equals = findByte(text, '=');
                line.kind = Line::Kind::key;
                line.name = trimBlanks(text.substr(0, equals));
                line.value = trimBlanks(text.substr(equals + 1));
            }
            visit(line);
            continue;
        }
        line.name = line.value = {};
        for (std::size_t pos = 0;;) {
            // Empty lines are passed over a byte or two at a time: a file of
            // line ends alone is tens of millions of them.
            for (;;) {
                if (pos < text.size() && text[pos] == '\n') {
                    pos += 1;
                } else if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') {
                    pos += 2;
                } else {
                    break;
                }
                ++line.number;
            }
            const std::size_t lf = findByte(text, '\n', pos);
            const bool last = lf == std::string_view::npos;
            std::size_t textEnd = last ? text.size() : lf;
            if (!last && textEnd > pos && text[textEnd - 1] == '\r') --textEnd;
            ++line.number;
            line.text = text.substr(pos, textEnd - pos);
            line.end = last ? endText(record.end) : text.substr(textEnd, lf + 1 - textEnd);
            if (!trimBlanks(line.text).empty()) {
                line.kind = isComment(line.text) ? Line::Kind::comment : Line::Kind::other;
                visit(line);
            }
            if (last) break;
            pos = lf + 1;
        }
    }
}

void IniDocument::endLine(std::size_t index)
{
    if (m_records[index].end == kNoEnd) m_records[index].end = kCrLf;
}

void IniDocument::insertRecord(std::size_t index, Record record)
{
    m_records.insert(m_records.begin() + static_cast<std::ptrdiff_t>(index), record);
    if (record.kind == kHeader) {
        indexHeaders();
        return;
    }
    for (std::uint32_t& header : m_headers)
        if (header >= index) ++header;
}

void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    std::string oneLine(value);
    std::replace_if(
        oneLine.begin(), oneLine.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    std::string keyText(key);
    keyText.append("=").append(oneLine);

    const std::size_t h = findSection(section);
    if (h == kNotFound) {
        if (!m_records.empty()) endLine(m_records.size() - 1);
        // Appended piece by piece: GCC 12 at -O3 takes "[" + std::string(...)
        // for an overlapping copy (a false -Wrestrict, GCC bug 105651).
        std::string headerText = "[";
        headerText.append(section).append("]");
        insertRecord(m_records.size(), addedLine(headerText, kCrLf));
        insertRecord(m_records.size(), addedLine(keyText, kCrLf));
        return;
    }

    const std::size_t header = m_headers[h];
    const std::size_t end = sectionEnd(h);
    const std::size_t existing = findKey(header + 1, end, key);
    if (existing != kNotFound) {
        const Record old = m_records[existing];
        const std::string_view text = textOf(old);
        std::string changed(text.substr(0, text.find('=') + 1));
        changed.append(oneLine);
        m_records[existing] = addedLine(changed, static_cast<End>(old.end));
        // A name that begins with "[" and a value with "]" make a header.
        if (m_records[existing].kind == kHeader) indexHeaders();
        return;
    }

    // After the last key line rather than at the section's end, so that the
    // blank lines and comments that close a section stay where they were.
    std::size_t after = header;
    for (std::size_t i = header + 1; i < end; ++i)
        if (m_records[i].kind == kKey) after = i;
    endLine(after);
    insertRecord(after + 1, addedLine(keyText, kCrLf));
}

std::string IniDocument::bytes() const
{
    std::size_t size = m_byteOrderMark.size();
    for (const Record& record : m_records) size += record.size + endText(record.end).size();
    std::string out;
    out.reserve(size);
    out.append(m_byteOrderMark);
    for (const Record& record : m_records) out.append(textOf(record)).append(endText(record.end));
    return out;
}

}  // namespace tavrin
