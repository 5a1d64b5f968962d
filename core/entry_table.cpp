#include "core/entry_table.h"

#include "core/hex_codec.h"

#include <stdexcept>

namespace tavrin {

EntryTable::EntryTable()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) m_rows[i] = &m_ownRows[i];
}

std::size_t EntryTable::indexOf(int n)
{
    if (n < 1 || n > kEntryCount) throw std::out_of_range("entry number " + std::to_string(n));
    return static_cast<std::size_t>(n - 1);
}

void EntryTable::bindRow(int n, EntryRow& row) { m_rows[indexOf(n)] = &row; }

EntryRow& EntryTable::entry(int n) { return *m_rows[indexOf(n)]; }

const EntryRow& EntryTable::entry(int n) const { return *m_rows[indexOf(n)]; }

void EntryTable::setCurrentEntryNumber(int n)
{
    indexOf(n);  // rejects a number that names no entry before it is kept
    m_currentEntryNumber = n;
}

void EntryTable::UpdateDataLength()
{
    EntryRow& row = entry(m_currentEntryNumber);
    row.setLengthText(lengthTextOf(row.dataText()));
}

std::array<DataEntry, EntryTable::kEntryCount> EntryTable::records() const
{
    std::array<DataEntry, kEntryCount> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = m_rows[i]->record();
    return rows;
}

std::string EntryTable::DefaultDataText(int n)
{
    indexOf(n);
    // The factory text ends in the ASCII digits of "1V<n>": one digit for
    // entries 1 to 9, two for 10 to 16, so the first group has 11 bytes and
    // the second 12.
    if (n <= 9) return "3A 00 08 00 03 03 03 0D 31 56 3" + std::to_string(n);
    return "3A 00 08 00 03 03 04 0D 31 56 31 3" + std::to_string(n - 10);
}

}  // namespace tavrin
