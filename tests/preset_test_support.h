#pragma once
// Whole-file helpers for the preset tests and benchmark.

#include "child_process.h"
#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::testing_support {

inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new file each time: ext4 flushes a file that is truncated and written
// again when it is closed, which would make a loop of rewrites crawl.
inline void putFile(const std::string& path, std::string_view bytes)
{
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Everything below a folder: each entry's path relative to it, mapped to the
// file's bytes, "<dir>" for a folder or "<other>" for anything else. Two equal
// snapshots mean nothing was added, removed or changed.
inline std::map<std::string, std::string> folderSnapshot(const std::string& folder)
{
    std::map<std::string, std::string> snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_symlink()) snapshot[name] = "<other>";
        else if (entry.is_directory()) snapshot[name] = "<dir>";
        else if (entry.is_regular_file()) snapshot[name] = fileBytes(entry.path().string());
        else snapshot[name] = "<other>";
    }
    return snapshot;
}

}  // namespace tavrin::testing_support
