/*
 * Prints rows as aligned columns in two passes: the first finds the widest cell of each column
 * over all rows, the second pads each row's cells to those widths.
 */
#include "cli/text_columns.h"

#include <algorithm>

namespace tavrin::cli {

void printColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::size_t> widths;
    for (const std::vector<std::string>& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    for (const std::vector<std::string>& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            // Padding goes only between cells: with widths {5, 3}, the row {"ab", "x"} gives "ab",
            // 5 - 2 + 2 = 5 spaces, then "x"; a shorter row simply stops early.
            if (column + 1 < row.size()) line += std::string(widths[column] - row[column].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

}  // namespace tavrin::cli
