#include "core/programming.h"

#include <exception>
#include <optional>

namespace tavrin {

std::string ioHintOf(int ioNumber) { return ByteToHex(ioNumber); }

std::string ProgrammingFrameText(std::string_view ioHint, int entryNumber, const DataEntry& entry, bool moreFlag)
{
    std::string text = moreFlag ? "3B 00 07 01 " : "3B 00 07 00 ";
    text += ioHint;
    text += ByteToHex(entryNumber);
    text += " 0";
    text += std::to_string(entry.baudChoice - 1);
    text += entry.lengthText;
    text += " 0D ";
    text += entry.dataText;
    return text;
}

std::string ProgrammingFrameText(std::string_view ioHint, int entryNumber, const EntryRow& entry, bool moreFlag)
{
    return ProgrammingFrameText(ioHint, entryNumber, entry.record(), moreFlag);
}

void SendHexStr(ByteSink& sink, std::string_view frameText)
{
    if (!sink.Connected()) return;
    sink.WriteBytes(HexStrToBytes(frameText));
}

void RunObserverList::frameSent(int entryNumber, const Bytes& frame, bool onLine)
{
    for (RunObserver* o : m_observers) o->frameSent(entryNumber, frame, onLine);
}

void RunObserverList::entryRefused(int entryNumber, const std::string& message)
{
    for (RunObserver* o : m_observers) o->entryRefused(entryNumber, message);
}

void RunObserverList::writeFailed(int entryNumber, const Bytes& frame, const std::string& error)
{
    for (RunObserver* o : m_observers) o->writeFailed(entryNumber, frame, error);
}

RunOutcome ProgrammingRun(const EntryTable& table, std::string_view ioHint, int interFrameDelay, ByteSink& sink,
                          RunHost& host, RunObserver* observer)
{
    return ProgrammingRun(table.records(), ioHint, interFrameDelay, sink, host, observer);
}

RunOutcome ProgrammingRun(const EntryRecords& rows, std::string_view ioHint, int interFrameDelay, ByteSink& sink,
                          RunHost& host, RunObserver* observer)
{
    RunObserver ignored;
    RunObserver& notify = observer ? *observer : ignored;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry& entry = rows[static_cast<std::size_t>(n - 1)];
        if (!entry.includeMark) continue;
        // Asked here and not only in the pause: a stop asked while the host
        // waited elsewhere (a write, the record of a frame, before the first
        // frame) must not let one more frame out.
        if (host.stopRequested()) return RunOutcome::Stopped;
        if (const std::optional<Refusal> refusal = entryRefusal(n, entry)) {
            notify.entryRefused(n, refusal->glossed());
            host.ShowMessage(refusal->message);
            return RunOutcome::Refused;
        }
        const bool more = n < EntryTable::kEntryCount && rows[static_cast<std::size_t>(n)].includeMark;
        const Bytes frame = HexStrToBytes(ProgrammingFrameText(ioHint, n, entry, more));
        // SendHexStr's rule, on the bytes made once: a closed link is not
        // written to, and the run goes on. Read before the write: a write
        // failure may leave the link either way.
        const bool onLine = sink.Connected();
        if (onLine) {
            std::size_t written = 0;
            try {
                written = sink.WriteBytes(frame);
            } catch (const std::exception& failure) {
                notify.writeFailed(n, frame, failure.what());
                throw;
            }
            if (written < frame.size()) {
                notify.writeFailed(n, frame, kFrameCutShortMessage);
                return RunOutcome::Stopped;
            }
        }
        notify.frameSent(n, frame, onLine);
        host.Pause(interFrameDelay);
    }
    return RunOutcome::Completed;
}

}  // namespace tavrin
