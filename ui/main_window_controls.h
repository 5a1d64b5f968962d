#pragma once
// The main window's controls, built from the layout tables. Building places
// every control, fills the lists, sets the start values and the tab order;
// it connects nothing, opens no device and reads no file. Every control
// carries its short name as objectName.

#include "core/entry_table.h"
#include "ui/entry_row_controls.h"
#include "ui/main_window_layout_tables.h"

#include <QFont>

#include <array>
#include <memory>
#include <string>
#include <vector>

class ConnectionLight;
class GroupFrame;
class PresetSelector;
class PortChooser;
class QComboBox;
class QLabel;
class QWidget;
class StyledButton;

struct MainWindowControls {
    GroupFrame* grp1 = nullptr;         // top strip "串口设置": the link and the presets
    GroupFrame* grp2 = nullptr;         // data box: the entry rows and the IO column
    GroupFrame* grp3 = nullptr;         // IO column, inside the data box
    QLabel* lbl1 = nullptr;             // "串口选择：", the port chooser's label
    PortChooser* cbb1 = nullptr;        // port chooser
    StyledButton* CVBbtn1 = nullptr;    // open/close button of the serial link
    ConnectionLight* cmld1 = nullptr;   // connection light
    PresetSelector* LEDIP17 = nullptr;  // preset selector: its index is the PresetIndex
    StyledButton* IO33 = nullptr;       // Save button "保存" (not an IO button)
    StyledButton* IO34 = nullptr;       // Read button "读取" (not an IO button)
    QLabel* lbl18 = nullptr;            // inter-frame delay label, hidden
    QComboBox* LEDIP18 = nullptr;       // inter-frame delay list, hidden

    // Rows 1 to 16 at index 0 to 15; each is the storage of its entry.
    std::array<std::unique_ptr<EntryRowControls>, tavrin::EntryTable::kEntryCount> entryRows;
    // The IO buttons captioned "1" to "32", at index 0 to 31; each carries its
    // hex IO number as its hint.
    std::array<StyledButton*, tavrin::layout::kIoButtonCount> ioButtons{};
};

// Where the port chooser's list comes from: the folder in the form of
// /sys/class/tty, and the folder of the ports' devices; and where a virtual
// controller keeps its link (none listed when empty).
struct PortListSource {
    std::string sysClassTty;
    std::string deviceFolder;
    std::string runtimeFolder;
};

// Builds the controls into window. The port chooser lists the ports of
// portList and shows shownPort (no entry while it is not there).
MainWindowControls buildMainWindowControls(QWidget& window, const PortListSource& portList,
                                           const std::string& shownPort);

// The font of the window and of every box it shows.
QFont windowFont();
