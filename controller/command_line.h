#pragma once
// The options of tavrin-controller.

#include "platform/command_options.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::controller {

inline constexpr char kProgramName[] = "tavrin-controller";
// Where the memory goes without --save: the working folder, never the
// window's own Save.ini, whose presets it would overwrite.
inline constexpr char kDefaultSaveFile[] = "tavrin-controller.ini";

struct ControllerOptions {
    bool help = false;
    bool version = false;
    std::string listenDevice;  // empty: make a pseudo-terminal
    std::filesystem::path saveFile = kDefaultSaveFile;
};

// Options as readCommandOptions reads them, with the short forms -h and -V;
// throws UsageError. The first of --help and --version ends the reading.
ControllerOptions parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();
std::string versionText();

}  // namespace tavrin::controller
