#include "core/entry_refusal.h"

#include "core/hex_codec.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin {
namespace {

// Each refusal and its gloss. The window's users read the Chinese message;
// a technician at a terminal or reading runs.log may not, and the Chinese
// message of an empty entry does not say which of the two is missing.
constexpr std::array<std::pair<RefusalReason, std::string_view>, 4> kGlosses{{
    {RefusalReason::NoBaudRate, "no baud rate chosen"},
    {RefusalReason::NoData, "no data"},
    {RefusalReason::TooLong, "data over 255 bytes"},
    {RefusalReason::CountDisagrees, "the byte count disagrees with the data"},
}};

}  // namespace

std::string MalformedEntryMessage(int entryNumber)
{
    return "数据" + std::to_string(entryNumber) + "格式有误，字节数与长度不符，请检查后再设置！";
}

std::string tooLongEntryMessage(int entryNumber)
{
    return "数据" + std::to_string(entryNumber) + "过长，超过255字节，请检查后再设置！";
}

std::string_view refusalGloss(RefusalReason reason)
{
    for (const auto& [each, gloss] : kGlosses)
        if (each == reason) return gloss;
    return {};
}

std::string Refusal::glossed() const { return message + " (" + std::string(refusalGloss(reason)) + ")"; }

std::optional<Refusal> entryRefusal(int entryNumber, const DataEntry& entry)
{
    const std::string& data = entry.dataText;
    if (entry.baudChoice <= 0 || entry.baudChoice >= static_cast<int>(kBaudList.size()))
        return Refusal{RefusalReason::NoBaudRate, kEmptyEntryMessage};
    if (std::all_of(data.begin(), data.end(), [](char c) { return c == ' '; }))
        return Refusal{RefusalReason::NoData, kEmptyEntryMessage};
    // The frame's length byte is the entry's count; a count that does not
    // fit one byte, or text whose count is not the number of bytes it
    // converts to, would program the controller with a frame that
    // contradicts itself. Too long is told apart: the user has to shorten
    // the entry, not look for a typing error.
    const int count = dataByteCount(data);
    if (count > kMaxEntryBytes) return Refusal{RefusalReason::TooLong, tooLongEntryMessage(entryNumber)};
    if (static_cast<std::size_t>(count) != HexStrToBytes(data).size() || entry.lengthText != ByteToHex(count))
        return Refusal{RefusalReason::CountDisagrees, MalformedEntryMessage(entryNumber)};
    return std::nullopt;
}

std::string EntryRefusal(int entryNumber, const DataEntry& entry)
{
    const std::optional<Refusal> refusal = entryRefusal(entryNumber, entry);
    return refusal ? refusal->message : std::string();
}

std::string EntryRefusal(int entryNumber, const EntryRow& entry) { return EntryRefusal(entryNumber, entry.record()); }

}  // namespace tavrin
