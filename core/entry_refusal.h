#pragma once
// Why a run refuses an included entry: the one check that the window, the
// command-line programmer and its preset check all use, the system's own
// message for each refusal, and a short English gloss of it for readers of a
// terminal or of the record of runs. The window shows the message alone.

#include "core/entry_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr char kEmptyEntryMessage[] = "波特率或数据为空，请重新选择输入再设置！";
inline constexpr int kMaxEntryBytes = 255;  // the frame's length byte

enum class RefusalReason {
    NoBaudRate,      // no rate chosen, or a choice that names none
    NoData,          // empty, or spaces only
    TooLong,         // more bytes than the frame's length byte counts
    CountDisagrees,  // the length byte would not match the bytes sent
};

struct Refusal {
    RefusalReason reason;
    std::string message;  // the system's own text, as the window shows it

    // The message followed by its gloss: "数据3格式有误，… (the byte count
    // disagrees with the data)".
    std::string glossed() const;
};

// The refusal of included entry entryNumber; nullopt when it can be sent.
// No baud rate is told before no data, and both before the count.
std::optional<Refusal> entryRefusal(int entryNumber, const DataEntry& entry);

// Why an included entry cannot be sent, as the message to show; empty if it can.
std::string EntryRefusal(int entryNumber, const DataEntry& entry);
std::string EntryRefusal(int entryNumber, const EntryRow& entry);

// "数据<n>格式有误，字节数与长度不符，请检查后再设置！": an entry whose data would
// not match the frame's length byte.
std::string MalformedEntryMessage(int entryNumber);

// "数据<n>过长，超过255字节，请检查后再设置！": an entry of more bytes than the
// frame's length byte can count.
std::string tooLongEntryMessage(int entryNumber);

// The English gloss of a refusal, without the entry: "no baud rate chosen".
std::string_view refusalGloss(RefusalReason reason);

}  // namespace tavrin
