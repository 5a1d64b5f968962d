#include "programming.h"

#include <algorithm>

namespace tavrin {

std::string MalformedEntryMessage(int entryNumber)
{
    return "数据" + std::to_string(entryNumber) + "格式有误，字节数与长度不符，请检查后再设置！";
}

std::string ProgrammingFrameText(std::string_view ioHint, int entryNumber, const EntryRow& entry,
                                 bool moreFlag)
{
    std::string text = moreFlag ? "3B 00 07 01 " : "3B 00 07 00 ";
    text += ioHint;
    text += ByteToHex(entryNumber);
    text += " 0";
    text += std::to_string(entry.baudChoice() - 1);
    text += entry.lengthText();
    text += " 0D ";
    text += entry.dataText();
    return text;
}

void SendHexStr(ByteSink& sink, std::string_view frameText)
{
    if (!sink.Connected()) return;
    sink.WriteBytes(HexStrToBytes(frameText));
}

std::string EntryRefusal(int entryNumber, const EntryRow& entry)
{
    const std::string data = entry.dataText();
    const bool noData = std::all_of(data.begin(), data.end(), [](char c) { return c == ' '; });
    if (entry.baudChoice() <= 0 || noData) return kEmptyEntryMessage;
    if (entry.baudChoice() >= static_cast<int>(kBaudList.size())) return kEmptyEntryMessage;
    // The frame's length byte is the entry's count; text whose count is not
    // the number of bytes it converts to, or that does not fit one byte,
    // would program the controller with a frame that contradicts itself.
    const int count = dataByteCount(data);
    if (count > kMaxEntryBytes || static_cast<std::size_t>(count) != HexStrToBytes(data).size()
        || entry.lengthText() != ByteToHex(count))
        return MalformedEntryMessage(entryNumber);
    return {};
}

void ProgrammingRun(const EntryTable& table, std::string_view ioHint, int interFrameDelay,
                    ByteSink& sink, RunHost& host)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const EntryRow& entry = table.entry(n);
        if (!entry.includeMark()) continue;
        if (const std::string refusal = EntryRefusal(n, entry); !refusal.empty()) {
            host.ShowMessage(refusal);
            return;
        }
        const bool more = n < EntryTable::kEntryCount && table.entry(n + 1).includeMark();
        SendHexStr(sink, ProgrammingFrameText(ioHint, n, entry, more));
        host.Pause(interFrameDelay);
    }
}

}  // namespace tavrin
