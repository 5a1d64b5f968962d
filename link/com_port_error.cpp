/*
 * Builds each EComPort's what() text from the failed step's fixed text, adding the error number
 * only when it is above zero, and keeps the number and refusal for callers.
 */
#include "link/com_port_error.h"

#include <array>
#include <string>
#include <utility>

namespace tavrin {
namespace {

constexpr std::array<std::pair<ComStep, const char*>, 6> kStepTexts{{
    {ComStep::OpenDevice, "Unable to open com port"},
    {ComStep::SizeQueues, "SetupComm function failed"},
    {ComStep::SetLineSettings, "SetCommState function failed"},
    {ComStep::SetNonBlocking, "SetCommTimeouts failed"},
    {ComStep::FlushQueues, "PurgeComm function failed"},
    {ComStep::Write, "WriteFile function failed"},
}};

std::string messageOf(ComStep step, int errorNumber)
{
    // Stays empty for a step that has no row in kStepTexts.
    std::string text;
    for (const auto& [s, stepText] : kStepTexts)
        if (s == step) text = stepText;
    // For example, Write with 5 gives "WriteFile function failed (Error: 5)"; 0 gives the text
    // alone.
    if (errorNumber <= 0) return text;
    return text + " (Error: " + std::to_string(errorNumber) + ")";
}

}  // namespace

EComPort::EComPort(ComStep step, int errorNumber, OpenRefusal refusal)
    : std::runtime_error(messageOf(step, errorNumber)), m_errorNumber(errorNumber), m_refusal(refusal)
{}

}  // namespace tavrin
