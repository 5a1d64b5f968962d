#pragma once
// Where the program's own files live for the user who runs it, by the XDG
// base directory rules (the rules Qt's QStandardPaths follows), so that the
// window and the command-line programmer find the same files.
//
// "The user" is the effective user. A program run through sudo may keep the
// caller's HOME and XDG variables (sudo -E); those name folders of another
// user, where root must neither write nor follow that user's links, so a
// folder from the environment is used only when it belongs to the effective
// user, and that user's own home from the password database otherwise.

#include <filesystem>
#include <system_error>

namespace tavrin {

// True when path is absolute, every symbolic link on the way to it may be
// followed by the link rule for what a person keeps (file_links.h: made by
// the effective user or by root), and what it names is owned by the effective user; for a path that does not
// exist yet, the nearest existing folder above it is judged (or a file on the
// way where a folder would be).
bool belongsToEffectiveUser(const std::filesystem::path& path);

// The effective user's home: $HOME when it belongs to that user (a relative
// or empty value counts as unset), otherwise the home the password database
// gives.
std::filesystem::path userHome();
// $XDG_CONFIG_HOME when it belongs to the effective user, otherwise <home>/.config.
std::filesystem::path userConfigHome();
// $XDG_STATE_HOME when it belongs to the effective user, otherwise <home>/.local/state.
std::filesystem::path userStateHome();

// The folder that holds the running executable, whatever the working
// directory and however the program was started.
std::filesystem::path programDirectory();

// The program's own folder below the user's config home, <config home>/tavrin,
// and below the user's state home, <state home>/tavrin. The modules that own
// the files kept there give them their names.
std::filesystem::path userConfigFolder();
std::filesystem::path userStateFolder();

// Where a program in programDirectory keeps a file that a portable copy keeps
// beside itself: programDirectory while that folder is the user's own and no
// one else may write it (a portable copy, and where a file copied next to the
// program keeps working); otherwise, as for a program installed in a system
// folder or dropped into a shared one (/tmp, a group's folder),
// userConfigFolder(). installedDirectory is the folder the program is
// installed to; a program there always keeps such files per user, even for
// root, who owns that folder.
std::filesystem::path portableOrConfigFolder(const std::filesystem::path& programDirectory,
                                             const std::filesystem::path& installedDirectory);

// Makes folder and the missing folders above it, each with mode 0700 (less
// what the umask takes), creating each only inside a folder that belongs to
// the effective user. Succeeds when folder then exists and belongs to that
// user; otherwise the error says why (EPERM: the folder, or the one a
// missing folder would go in, is another user's).
std::error_code makeOwnFolder(const std::filesystem::path& folder);

// makeOwnFolder for the folder of file. Failures are left to the write of
// file that follows, which reports them with the file's path.
void makeFolderFor(const std::filesystem::path& file);

// The folder for what lives only while one of the programs runs (the virtual
// controller's link to its port): $XDG_RUNTIME_DIR/tavrin when
// XDG_RUNTIME_DIR holds an absolute path to a folder that belongs to the
// effective user (by belongsToEffectiveUser) and that no one else may write,
// otherwise /tmp/tavrin-<effective user id>. Whoever makes or trusts it
// checks that it is the user's own 0700 folder (link/virtual_port.h): in
// /tmp another user could have made it first.
std::filesystem::path userRuntimeFolder();

}  // namespace tavrin
