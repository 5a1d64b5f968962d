// What port names are alike on every system: the order of the port list and
// how an adapter is described.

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

std::string UsbAdapter::description() const
{
    if (maker.empty() || product.empty()) return maker + product;
    return maker + " " + product;
}

}  // namespace tavrin
