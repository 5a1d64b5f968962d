#pragma once
// Internal to the controller's line on Linux: the controller's settings in
// the terminal's own terms.

#include "link/controller_line.h"

#include <termios.h>

namespace tavrin {

// The settings in terminal; pseudoTerminal leaves out what a pseudo-terminal
// cannot tell.
LineSettings lineSettingsOf(const termios& terminal, bool pseudoTerminal);

// Sets terminal to the controller's line: raw 9600 8N1, receiver on, modem
// lines ignored, no flow control. markErrors asks the kernel to mark bytes
// received with framing or parity errors (PARMRK).
void setControllerLine(termios& terminal, bool markErrors);

}  // namespace tavrin
