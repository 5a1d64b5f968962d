#pragma once
// The one failure of the serial link and the texts of the steps that raise it.

#include <stdexcept>
#include <string>

namespace tavrin {

// The steps of the link that can fail, each with the text its failure carries.
enum class ComStep {
    Open,            // "Unable to open com port"
    SetupComm,       // "SetupComm function failed"
    SetCommState,    // "SetCommState function failed"
    SetCommTimeouts, // "SetCommTimeouts failed"
    PurgeComm,       // "PurgeComm function failed"
    WriteFile,       // "WriteFile function failed"
};

const char* ComStepText(ComStep step);

// Every failure of the link. what() is the failed step's text followed by
// " (Error: N)" with errno, or the text alone when there is no number above 0.
class EComPort : public std::runtime_error {
public:
    EComPort(const std::string& stepText, int errorNumber);
    EComPort(ComStep step, int errorNumber);
    int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

}  // namespace tavrin
