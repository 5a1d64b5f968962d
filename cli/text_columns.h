#pragma once
// Rows of text in columns, as a listing on the terminal shows them.

#include <ostream>
#include <string>
#include <vector>

namespace tavrin::cli {

// Each row on a line of its own, each column as wide as its widest cell and
// two spaces from the next, without spaces at the end of a line.
void printColumns(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace tavrin::cli
