#pragma once
// An entry row held in memory that notes every value set on it, in order, as
// "data <text>", "length <text>", "baud <n>", "mark on" or "mark off". Its
// values can be changed directly, as a user changes a row's controls.

#include "core/entry_table.h"

#include <string>
#include <vector>

namespace tavrin::testing_support {

class RecordingEntryRow final : public EntryRow {
public:
    std::string dataText() const override { return entry.dataText; }
    void setDataText(const std::string& text) override
    {
        log.push_back("data " + text);
        entry.dataText = text;
    }
    std::string lengthText() const override { return entry.lengthText; }
    void setLengthText(const std::string& text) override
    {
        log.push_back("length " + text);
        entry.lengthText = text;
    }
    int baudChoice() const override { return entry.baudChoice; }
    void setBaudChoice(int choice) override
    {
        log.push_back("baud " + std::to_string(choice));
        entry.baudChoice = choice;
    }
    bool includeMark() const override { return entry.includeMark; }
    void setIncludeMark(bool on) override
    {
        log.push_back(on ? "mark on" : "mark off");
        entry.includeMark = on;
    }

    DataEntry entry;
    std::vector<std::string> log;
};

}  // namespace tavrin::testing_support
