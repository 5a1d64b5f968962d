#pragma once
// Why a port could not be opened, as one line for standard error.

#include "com_port_error.h"

#include <string>

namespace tavrin::cli {

// "tavrin-program: cannot open <device>: <reason>": the reason is the
// system's text of the failure's error number, or the failure's own text when
// it carries none.
std::string openFailureLine(const std::string& devicePath, const EComPort& failure);

}  // namespace tavrin::cli
