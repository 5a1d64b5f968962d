#pragma once
// The user's settings file, tavrin.conf, that the window and tavrin-program
// share (INI form, as Qt's QSettings wrote it for earlier versions of the
// window): [serial] lastPort, the port the window opened last
// (remembered_port.h), and [record] size, how much of the record of runs is
// kept.

#include "presets/ini_document.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin {

// The per-user settings file: <config home>/tavrin/tavrin.conf.
std::filesystem::path settingsFilePath();

// The settings file as read, or nullopt when it is missing, unreadable, no
// regular file, larger than any settings file (64 KiB), or reached through a
// link that the link rule refuses (platform/file_links.h). Never waits for a
// lock and never blocks on a FIFO.
std::optional<IniDocument> readSettingsFile(const std::filesystem::path& settingsFile = settingsFilePath());

// [record] size: how much of the record of runs to keep, all its files
// together, as a number of bytes with an optional K, M or G (KiB, MiB, GiB;
// "32M", "512K", "1G", "33554432"), letter case and blanks aside; nullopt
// when it is not set or reads as none of these (the default applies then).
std::optional<std::uintmax_t> recordSizeSetting(const std::filesystem::path& settingsFile = settingsFilePath());

// The value of a size as recordSizeSetting reads it.
std::optional<std::uintmax_t> sizeOfText(std::string_view text);

}  // namespace tavrin
