// The order of the port list, the same on every system.

#include "link/port_names.h"

#include <algorithm>
#include <cctype>

namespace tavrin {
namespace {

unsigned char foldCase(char c) { return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

void sortPortNames(std::vector<std::string>& names)
{
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return foldCase(x) < foldCase(y); });
    });
}

}  // namespace tavrin
