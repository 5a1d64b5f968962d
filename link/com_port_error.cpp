#include "com_port_error.h"

#include <array>
#include <utility>

namespace tavrin {
namespace {

constexpr std::array<std::pair<ComStep, const char*>, 6> kStepTexts{{
    {ComStep::Open, "Unable to open com port"},
    {ComStep::SetupComm, "SetupComm function failed"},
    {ComStep::SetCommState, "SetCommState function failed"},
    {ComStep::SetCommTimeouts, "SetCommTimeouts failed"},
    {ComStep::PurgeComm, "PurgeComm function failed"},
    {ComStep::WriteFile, "WriteFile function failed"},
}};

std::string messageOf(const std::string& stepText, int errorNumber)
{
    if (errorNumber <= 0) return stepText;
    return stepText + " (Error: " + std::to_string(errorNumber) + ")";
}

}  // namespace

const char* ComStepText(ComStep step)
{
    for (const auto& [s, text] : kStepTexts)
        if (s == step) return text;
    return "";
}

EComPort::EComPort(const std::string& stepText, int errorNumber)
    : std::runtime_error(messageOf(stepText, errorNumber)), m_errorNumber(errorNumber)
{
}

EComPort::EComPort(ComStep step, int errorNumber) : EComPort(std::string(ComStepText(step)), errorNumber) {}

}  // namespace tavrin
