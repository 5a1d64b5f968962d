#pragma once
// Text that came from outside (a port name from a settings file or the
// registry, a path, what an adapter says of itself), made safe to show.

#include <string>

namespace tavrin {

// text with each control byte written as \xHH, so that a name someone else
// chose cannot steer the terminal it is shown on.
std::string printable(const std::string& text);

}  // namespace tavrin
