#pragma once
// Where the main window's controls stand and what they say, in pixels at 96
// dots per inch. A control's place is measured from the top-left corner of the
// group box that holds it; a group box's from the window's client area (the IO
// column's from the data box). The window is built by loops over these tables.

#include "core/entry_table.h"
#include "core/programming.h"

#include <array>
#include <cstdint>

namespace tavrin::layout {

struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The window keeps this client area for good: it is what an outer size of
// 838 × 480 leaves inside the frame the layout was drawn for (8 pixels on each side
// and below, 30 above). Nothing in the window ever moves or resizes.
inline constexpr int kClientWidth = 822;
inline constexpr int kClientHeight = 442;
inline constexpr int kTopStripHeight = 49;

// A group box's inner area lies this far inside its edges: below the caption
// at the top, and 2 pixels at the left, right and bottom.
inline constexpr int kGroupInnerTop = 15;
inline constexpr int kGroupInnerSide = 2;
inline constexpr int kIoColumnWidth = 176;

// The top strip and the data box fill the client area; the IO column is
// docked to the right of the data box's inner area, over its full height.
inline constexpr Place kTopStrip{0, 0, kClientWidth, kTopStripHeight};
inline constexpr Place kDataBox{0, kTopStripHeight, kClientWidth, kClientHeight - kTopStripHeight};
inline constexpr Place kIoColumn{kDataBox.width - kGroupInnerSide - kIoColumnWidth, kGroupInnerTop, kIoColumnWidth,
                                 kDataBox.height - kGroupInnerTop - kGroupInnerSide};

// The window's font: the Chinese captions want a CJK face, and at 12 pixels
// WenQuanYi Micro Hei gives the design's 12-pixel-wide Chinese character.
// fontconfig falls back to another face where it is missing.
inline constexpr char kFontFamily[] = "WenQuanYi Micro Hei";
inline constexpr int kFontPixelSize = 12;

// A colour of a styled button as #RRGGBB; kDesktop follows the desktop's
// button colour (for a face) or the face (for a hover or pressed face).
struct Colour {
    bool given;
    std::uint32_t rgb;
};
inline constexpr Colour kDesktop{false, 0};
constexpr Colour rgb(std::uint32_t value) { return {true, value}; }

struct ButtonColourSet {
    Colour face;
    Colour light;
    Colour shadow;
    Colour hoverFace;
    Colour pressedFace;
};

inline constexpr ButtonColourSet kOpenCloseColours{kDesktop, rgb(0xFFFFFF), rgb(0x808080), kDesktop, kDesktop};
inline constexpr ButtonColourSet kIoColours{kDesktop, rgb(0x8492B5), rgb(0x8492B5), rgb(0xD6D3DE), rgb(0x8492B5)};
inline constexpr ButtonColourSet kSaveColours{rgb(0x94CEEC), rgb(0xD4E6FC), rgb(0x000000), kDesktop, kDesktop};
inline constexpr ButtonColourSet kReadColours{rgb(0x0080FF), rgb(0x00FFFF), rgb(0x0000FF), kDesktop, kDesktop};

inline constexpr char kWindowCaption[] = "新版本Tavrin控制器设置软件";
inline constexpr char kTopStripCaption[] = "串口设置";
inline constexpr char kDataBoxCaption[] = "数据设置（1个IO口最多16组数据）";
inline constexpr char kIoColumnCaption[] = "选择将数据录入IO？";

// Top strip. Labels size themselves to their text: only their x and y count.
inline constexpr Place kPortLabel{16, 22, 60, 13};
inline constexpr Place kPortChooser{76, 18, 145, 21};
inline constexpr Place kOpenCloseButton{221, 16, 75, 25};
inline constexpr Place kConnectionLight{304, 16, 25, 25};
inline constexpr Place kPresetSelector{432, 16, 217, 21};
inline constexpr Place kSaveButton{656, 16, 75, 25};
inline constexpr Place kReadButton{736, 16, 75, 25};

inline constexpr char kPortLabelText[] = "串口选择：";
inline constexpr char kOpenPortCaption[] = "打开串口";
inline constexpr char kClosePortCaption[] = "关闭串口";
inline constexpr char kSaveCaption[] = "保存";
inline constexpr char kReadCaption[] = "读取";

// The preset selector: entry 0 is this prompt, entry n (1 to 32) is "IO" n.
// At start no entry is selected and the selector shows kPresetStartText, which
// lacks the prompt's "请" and so equals no entry.
inline constexpr char kPresetPromptEntry[] = "数据存档方便调用请选择IO？";
inline constexpr char kPresetEntryPrefix[] = "IO";
inline constexpr int kIoButtonCount = kIoCount;
inline constexpr int kPresetIoEntries = kIoButtonCount;
inline constexpr char kPresetStartText[] = "数据存档方便调用选择IO？";
inline constexpr int kPresetVisibleEntries = 8;

// Entry rows, in the data box. The row label stands kRowLabelDrop below the
// top of its row's fields; the include boxes follow a pitch of their own.
struct EntryRowPlace {
    int fieldY;               // baud list and data field
    int includeY;             // include box
    bool dataFieldTabsFirst;  // Tab reaches the data field before the baud list
};

inline constexpr std::array<EntryRowPlace, EntryTable::kEntryCount> kEntryRows{{
    {16, 16, false},
    {37, 39, false},
    {59, 63, true},
    {80, 86, true},
    {104, 110, true},
    {128, 133, true},
    {152, 157, false},
    {176, 180, false},
    {200, 204, true},
    {224, 227, false},
    {248, 251, true},
    {272, 274, false},
    {296, 298, false},
    {320, 321, false},
    {344, 345, false},
    {368, 368, false},
}};
// A table with fewer lines than its size would be filled with zeros.
constexpr bool everyRowPlaced()
{
    for (const EntryRowPlace& row : kEntryRows)
        if (row.fieldY == 0) return false;
    return true;
}
static_assert(everyRowPlaced(), "a place for each of the EntryTable::kEntryCount rows");

inline constexpr int kRowLabelX = 8;
inline constexpr int kRowLabelDrop = 4;
inline constexpr Place kBaudList{56, 0, 129, 21};    // y from kEntryRows
inline constexpr Place kDataField{192, 0, 369, 21};  // y from kEntryRows
inline constexpr Place kIncludeBox{568, 0, 73, 17};  // y from kEntryRows

inline constexpr char kRowLabelPrefix[] = "数据";  // then n and kRowLabelSuffix
inline constexpr char kRowLabelSuffix[] = "：";
inline constexpr char kIncludeBoxText[] = "是否录入";

// IO column, in the data box's IO column group. The hint is the IO number as
// two upper-case hex digits, which the programming frames carry.
struct IoButtonPlace {
    const char* caption;
    const char* hint;
    int x;
    int y;
    int tabPosition;  // 1 to 32 within the IO column
};

inline constexpr int kIoButtonWidth = 50;
inline constexpr int kIoButtonHeight = 25;

inline constexpr std::array<IoButtonPlace, kIoButtonCount> kIoButtons{{
    {"1", "01", 8, 24, 1},      {"2", "02", 8, 56, 2},      {"3", "03", 8, 88, 3},      {"4", "04", 8, 120, 4},
    {"5", "05", 8, 152, 5},     {"6", "06", 8, 184, 6},     {"7", "07", 8, 216, 7},     {"8", "08", 8, 248, 8},
    {"9", "09", 8, 280, 9},     {"10", "0A", 8, 312, 10},   {"11", "0B", 8, 344, 11},   {"12", "0C", 64, 24, 22},
    {"13", "0D", 64, 56, 19},   {"14", "0E", 64, 88, 18},   {"15", "0F", 64, 120, 17},  {"16", "10", 64, 152, 16},
    {"17", "11", 64, 184, 15},  {"18", "12", 64, 216, 14},  {"19", "13", 64, 248, 13},  {"20", "14", 64, 280, 12},
    {"21", "15", 64, 312, 21},  {"22", "16", 64, 343, 20},  {"23", "17", 120, 24, 23},  {"24", "18", 120, 56, 24},
    {"25", "19", 120, 88, 25},  {"26", "1A", 120, 120, 26}, {"27", "1B", 120, 152, 27}, {"28", "1C", 120, 184, 28},
    {"29", "1D", 120, 216, 29}, {"30", "1E", 120, 248, 30}, {"31", "1F", 120, 280, 31}, {"32", "20", 120, 312, 32},
}};
constexpr bool everyIoButtonPlaced()
{
    for (const IoButtonPlace& button : kIoButtons)
        if (button.caption == nullptr || button.hint == nullptr || button.tabPosition == 0) return false;
    return true;
}
static_assert(everyIoButtonPlaced(), "a place for each of the kIoButtonCount IO buttons");

// The inter-frame delay controls: below the IO column's lower edge, hidden
// from the start and never shown, so the delay stays at its start value.
inline constexpr Place kDelayLabel{8, 373, 138, 13};
inline constexpr Place kDelayList{8, 397, 161, 21};
inline constexpr char kDelayLabelText[] = "数据1-16之间录入延时：   ";
// The choices are kInterFrameDelays; the list starts on the default.
inline constexpr int kDelayStartChoice = 1;
static_assert(kInterFrameDelays[kDelayStartChoice] == kDefaultInterFrameDelay);

}  // namespace tavrin::layout
