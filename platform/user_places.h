#pragma once
// Where the program's own files live for the user who runs it, by the XDG
// base directory rules (the rules Qt's QStandardPaths follows), so that the
// window and the command-line programmer find the same files.

#include <filesystem>

namespace tavrin {

// $XDG_CONFIG_HOME when it holds an absolute path, otherwise ~/.config.
std::filesystem::path userConfigHome();
// $XDG_STATE_HOME when it holds an absolute path, otherwise ~/.local/state.
std::filesystem::path userStateHome();

// The folder that holds the running executable, whatever the working
// directory and however the program was started.
std::filesystem::path programDirectory();

// Where Save.ini lives for a program in programDirectory: beside it while the
// user may write that folder (a portable copy, and where a Save.ini copied
// next to the program keeps working); otherwise, as for a program installed in
// a system folder, <config home>/tavrin/Save.ini. installedDirectory is the
// folder the program is installed to; a program there always keeps its
// presets per user, even for root, who may write any folder.
std::filesystem::path presetFilePath(const std::filesystem::path& programDirectory,
                                     const std::filesystem::path& installedDirectory);

// Makes the missing folders above file. Failures are left to the write of
// file that follows, which reports them with the file's path.
void makeFolderFor(const std::filesystem::path& file);

// The per-user settings file (the last port opened): <config home>/tavrin/tavrin.conf.
std::filesystem::path settingsFilePath();
// The record of programming runs: <state home>/tavrin/runs.log.
std::filesystem::path runRecordPath();

// The folder for what lives only while one of the programs runs (the virtual
// controller's link to its port): $XDG_RUNTIME_DIR/tavrin when
// XDG_RUNTIME_DIR holds an absolute path, otherwise /tmp/tavrin-<user id>.
// Whoever makes or trusts it checks that it is the user's own and private
// (link/virtual_port.h): in /tmp another user could have made it first.
std::filesystem::path userRuntimeFolder();

}  // namespace tavrin
