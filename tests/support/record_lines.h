#pragma once
// The record of runs (runs.log) as tests read it: tab-separated fields, the
// outcome seventh, then the run id and the unit.

#include <string>
#include <vector>

namespace tavrin::testing_support {

enum RecordField { kTime, kProgram, kDevice, kIo, kEntry, kFrame, kOutcome, kRunId, kUnit };

inline std::vector<std::string> recordFields(const std::string& line)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The field of a record line, "" when the line has no such field.
inline std::string recordField(const std::string& line, RecordField field)
{
    const std::vector<std::string> fields = recordFields(line);
    return static_cast<std::size_t>(field) < fields.size() ? fields[field] : std::string();
}

}  // namespace tavrin::testing_support
