#pragma once
// Text that came from outside (a port name from a settings file or the
// registry, a path, what an adapter says of itself, a lock file's holder),
// made safe to show.

#include <string>

namespace tavrin {

// text as shownText (core/shown_text.h) shows it: each control byte, each
// byte of no UTF-8 character and each bidirectional control written as \xHH,
// so that a name someone else chose can neither steer the terminal it is
// shown on nor turn the program's own words around in a tooltip.
std::string printable(const std::string& text);

}  // namespace tavrin
