/*
 * Keeps, per IO number, the last entry each frame wrote and how that IO's sequence ended, and
 * writes it all out as preset sections. keep and sequenceNotFinished update the map as frames and
 * departures come in. saveTo builds one EntryTable per IO and hands all of them to SavePresets in
 * one call. saveExplained wraps saveTo and adds a cause to the failure message.
 */
#include "controller/controller_memory.h"

#include "core/entry_table.h"
#include "platform/file_read.h"
#include "presets/preset_store.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace tavrin::controller {
namespace {

// The baud list's prompt entry, "no rate chosen".
constexpr int kNoBaudChoice = 0;

}  // namespace

void ControllerMemory::keep(const Frame& frame)
{
    IoMemory& io = m_ios[frame.io];
    // operator[] creates the IO's memory on its first frame; at() throws std::out_of_range for an
    // entry outside 1 to kEntryCount.
    io.entries.at(static_cast<std::size_t>(frame.entry - 1)) = StoredEntry{frame.baudCode, frame.data(), frame.end};
    io.lastProgrammed = frame.end;
    io.end = frame.moreFlag == 0 ? SequenceEnd::Clean : SequenceEnd::Open;
}

void ControllerMemory::sequenceNotFinished(int io)
{
    // An IO that was never programmed is left out instead of being added.
    if (const auto it = m_ios.find(io); it != m_ios.end()) it->second.end = SequenceEnd::NotFinished;
}

void ControllerMemory::saveExplained(PresetStore& store) const
{
    try {
        saveTo(store);
    } catch (const EPresetWrite& failure) {
        std::string cause;
        try {
            // Only a nested exception supplies a cause; without one the message stays bare.
            std::rethrow_if_nested(failure);
        } catch (const RefusedFile& refused) {
            // Its own words say why, without the system's text after them.
            cause = refused.what();
            const std::string suffix = ": " + refused.code().message();
            // Removes the system's own text from the end: a message ending in ": " plus the code's
            // message keeps only the part before it.
            if (cause.ends_with(suffix)) cause.erase(cause.size() - suffix.size());
        } catch (const std::system_error& step) {
            // EWOULDBLOCK from the locking step means another program held the lock past the wait.
            cause = step.code() == std::errc::operation_would_block ? "another program holds it locked"
                                                                    : step.code().message();
        } catch (...) {}
        throw std::runtime_error(std::string(failure.what()) + (cause.empty() ? "" : ": " + cause));
    }
}

void ControllerMemory::saveTo(PresetStore& store) const
{
    // The tables are held through unique_ptr, so the pointers stored in presets stay valid as the
    // vector grows, until SavePresets returns.
    std::vector<std::unique_ptr<EntryTable>> tables;
    std::vector<std::pair<int, const EntryTable*>> presets;
    for (const auto& [ioNumber, io] : m_ios) {
        EntryTable& table = *tables.emplace_back(std::make_unique<EntryTable>());
        for (int n = 1; n <= kEntryCount; ++n) {
            const std::optional<StoredEntry>& stored = io.entries[static_cast<std::size_t>(n - 1)];
            EntryRow& row = table.entry(n);
            row.setDataText(stored ? hexText(stored->data) : std::string());
            // Choice 0 is the prompt, so code 3 becomes choice 4, and an entry never received gets
            // choice 0.
            row.setBaudChoice(stored ? stored->baudCode + 1 : kNoBaudChoice);
            row.setIncludeMark(stored.has_value());
            table.setCurrentEntryNumber(n);
            table.UpdateDataLength();
        }
        presets.emplace_back(ioNumber, &table);
    }
    store.SavePresets(presets);
}

}  // namespace tavrin::controller
