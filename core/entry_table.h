#pragma once
// The 16 data entries that one click of an IO button programs. The table holds
// no data of its own once the window is up: each entry is an EntryRow, and the
// window binds its row controls as those rows, so the table's values are the
// controls' values and the two cannot drift apart.

#include <array>
#include <string>
#include <string_view>

namespace tavrin {

// One entry's values as a record.
struct DataEntry {
    std::string dataText;    // hex text
    std::string lengthText;  // two hex digits; empty until first refreshed
    int baudChoice = 0;      // index in kBaudList, -1 when nothing is selected
    bool includeMark = false;
};

// The storage behind one entry: plain memory, or the controls of a window row.
class EntryRow {
public:
    virtual ~EntryRow() = default;
    virtual std::string dataText() const = 0;
    virtual void setDataText(const std::string& text) = 0;
    virtual std::string lengthText() const = 0;
    virtual void setLengthText(const std::string& text) = 0;
    virtual int baudChoice() const = 0;
    virtual void setBaudChoice(int choice) = 0;
    virtual bool includeMark() const = 0;
    virtual void setIncludeMark(bool on) = 0;

    DataEntry record() const { return {dataText(), lengthText(), baudChoice(), includeMark()}; }
};

// An entry held in memory, for a table that no window is bound to.
class MemoryEntryRow final : public EntryRow {
public:
    std::string dataText() const override { return m_entry.dataText; }
    void setDataText(const std::string& text) override { m_entry.dataText = text; }
    std::string lengthText() const override { return m_entry.lengthText; }
    void setLengthText(const std::string& text) override { m_entry.lengthText = text; }
    int baudChoice() const override { return m_entry.baudChoice; }
    void setBaudChoice(int choice) override { m_entry.baudChoice = choice; }
    bool includeMark() const override { return m_entry.includeMark; }
    void setIncludeMark(bool on) override { m_entry.includeMark = on; }

private:
    DataEntry m_entry;
};

struct BaudOption {
    const char* text;
};

// The baud list of every row; the frame carries the index minus 1 as BaudCode.
inline constexpr std::array<BaudOption, 8> kBaudList{{
    {"请选择波特率选择"},
    {"1200"},
    {"2400"},
    {"4800"},
    {"9600"},
    {"19200"},
    {"38400"},
    {"115200"},
}};

inline constexpr int kDefaultBaudChoice = 4;  // "9600", the default of a load

class EntryTable {
public:
    static constexpr int kEntryCount = 16;

    EntryTable();
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;

    // Makes row the storage of entry n (1 to 16). The row must outlive the table.
    void bindRow(int n, EntryRow& row);

    // Entry n, 1 to 16; std::out_of_range for any other n.
    EntryRow& entry(int n);
    const EntryRow& entry(int n) const;

    int currentEntryNumber() const { return m_currentEntryNumber; }
    void setCurrentEntryNumber(int n);

    // Sets the length text of the current entry from its data text.
    void UpdateDataLength();

    // The data text that entry n takes when the preset file holds none.
    static std::string DefaultDataText(int n);

    // The 16 entries as records, each row read once: what a run sends.
    std::array<DataEntry, kEntryCount> records() const;

private:
    static std::size_t indexOf(int n);

    std::array<MemoryEntryRow, kEntryCount> m_ownRows;
    std::array<EntryRow*, kEntryCount> m_rows{};
    int m_currentEntryNumber = 1;
};

// The 16 entries of a table as they were at one moment, entry n at n - 1.
using EntryRecords = std::array<DataEntry, EntryTable::kEntryCount>;

}  // namespace tavrin
