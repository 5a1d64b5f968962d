/*
 * Implements printable by handing the text unchanged to shownText.
 */
#include "link/printable_text.h"

#include "core/shown_text.h"

namespace tavrin {

std::string printable(const std::string& text) { return shownText(text); }

}  // namespace tavrin
