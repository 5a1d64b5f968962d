#pragma once
// The options of tavrin-controller.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::controller {

inline constexpr char kProgramName[] = "tavrin-controller";
// Where the memory goes without --save: the working folder, never the
// window's own Save.ini, whose presets it would overwrite.
inline constexpr char kDefaultSaveFile[] = "tavrin-controller.ini";

// A command line that cannot be run; what() says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ControllerOptions {
    bool help = false;
    bool version = false;
    std::string listenDevice;  // empty: make a pseudo-terminal
    std::filesystem::path saveFile = kDefaultSaveFile;
};

// "--name value" or "--name=value"; throws UsageError.
ControllerOptions parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();
std::string versionText();

}  // namespace tavrin::controller
