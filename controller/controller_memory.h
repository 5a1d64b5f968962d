#pragma once
// What the controller holds after the frames it received: for each IO the
// entries written to it, each with its baud code, data and the time it came,
// the time of the IO's last programming and whether its sequence of frames
// ended cleanly (MoreFlag 00 on the last frame).
//
// A frame writes one entry of one IO and says nothing of the others: whether
// the controller clears the entries that a later run does not send cannot be
// known from the line. The memory keeps them, each with its own time, so an
// IO's table shows which entries its last run sent.

#include "controller/frame_decoder.h"

#include <array>
#include <map>
#include <optional>
#include <string>

namespace tavrin {
class PresetStore;
}

namespace tavrin::controller {

struct StoredEntry {
    int baudCode = 0;
    Bytes data;
    Clock::time_point received{};
};

enum class SequenceEnd {
    Open,         // the last frame had MoreFlag 01: the next entry is still to come
    Clean,        // the last frame had MoreFlag 00
    NotFinished,  // MoreFlag 01 promised an entry that did not come
};

struct IoMemory {
    std::array<std::optional<StoredEntry>, kEntryCount> entries;  // entry n at n - 1
    Clock::time_point lastProgrammed{};
    SequenceEnd end = SequenceEnd::Open;
};

class ControllerMemory {
public:
    // Stores the frame's entry, replacing what that entry held.
    void keep(const Frame& frame);
    // The promise of the last frame to io was not kept.
    void sequenceNotFinished(int io);

    // The IOs programmed so far, by IO number.
    const std::map<int, IoMemory>& ios() const { return m_ios; }
    bool empty() const { return m_ios.empty(); }

    // Writes one preset section "IO<n>" per IO programmed, all in one change
    // of the file, in the form the window's Save button writes, through the
    // window's own preset writer: an entry received is included, with its data in the window's normal form
    // and the baud choice of its code (code + 1); every other entry is not
    // included, with no data and no baud rate chosen (choice 0). Other
    // sections of the file stay as they are. Throws EPresetWrite.
    void saveTo(PresetStore& store) const;
    // saveTo, with a failure told with its cause where one is known:
    // "Unable to write to <file>: another program holds it locked" for a
    // lock that another program held past the wait, or the words of a file
    // refused for what it is (a file of another user that root leaves alone). Throws
    // std::runtime_error.
    void saveExplained(PresetStore& store) const;

private:
    std::map<int, IoMemory> m_ios;
};

}  // namespace tavrin::controller
