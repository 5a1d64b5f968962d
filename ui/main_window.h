#pragma once
// The main window: the top strip with the serial link's controls and the
// preset buttons, the 16 entry rows and the IO column, in a fixed layout.
// Constructing it builds the layout only: it opens no device and reads no
// preset file. Every control carries its name as objectName.

#include "entry_table.h"
#include "form_environment.h"
#include "serial_link.h"

#include <QWidget>

#include <array>
#include <memory>

class ConnectionLight;
class GroupFrame;
class PresetSelector;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class StyledButton;
class WidgetEntryRow;

// The controls of entry row n (1 to 16).
struct EntryRowControls {
    QLabel* label = nullptr;         // lbl<n+1>
    QComboBox* baudList = nullptr;   // LEDIP<n>
    QLineEdit* dataField = nullptr;  // edt<n>, property "Tag" = n, tooltip = length text
    QCheckBox* includeBox = nullptr; // chk<n>
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIoButtonCount = 32;

    explicit TForm1(const FormEnvironment& environment = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Makes rows 1 to 16 the storage of the entry table's entries. Until then
    // the table holds entries of its own.
    void bindEntryRows();
    tavrin::EntryTable& entryTable() { return m_entryTable; }
    const tavrin::EntryTable& entryTable() const { return m_entryTable; }

    // The serial link behind the port chooser and the connection light;
    // closed until someone opens it.
    tavrin::SerialLink& serialLink() { return cmprt1; }

    // The selected index of the preset selector: -1 (nothing selected), 0 for
    // the prompt entry, n for "IO" n.
    int presetIndex() const;
    // The delay after each programming frame, in ms, from the delay list.
    int interFrameDelay() const;

    // IO button ioNumber (1 to 32) and its hex IO number.
    StyledButton* ioButton(int ioNumber) const;
    QString ioHint(int ioNumber) const;

    // Row n, 1 to 16.
    const EntryRowControls& entryRow(int n) const;

    // The "Tag" of a data field: its row number; 0 for any other object.
    static int tagOf(const QObject& control);

private:
    void buildTopStrip();
    void buildEntryRows();
    void buildIoColumn();
    void chainTabOrder();

    FormEnvironment m_environment;
    tavrin::SerialLink cmprt1;

    // The controls bear the window's own short names, which are also their
    // objectNames; the families of rows and IO buttons are arrays.
    GroupFrame* grp1 = nullptr;
    GroupFrame* grp2 = nullptr;
    GroupFrame* grp3 = nullptr;

    QLabel* lbl1 = nullptr;
    QComboBox* cbb1 = nullptr;
    StyledButton* CVBbtn1 = nullptr;
    ConnectionLight* cmld1 = nullptr;
    PresetSelector* LEDIP17 = nullptr;
    StyledButton* IO33 = nullptr;
    StyledButton* IO34 = nullptr;

    std::array<EntryRowControls, tavrin::EntryTable::kEntryCount> m_rows{};
    std::array<StyledButton*, kIoButtonCount> m_ioButtons{};

    QLabel* lbl18 = nullptr;
    QComboBox* LEDIP18 = nullptr;

    // Declared before the table, so the table is gone before the rows it binds.
    std::array<std::unique_ptr<WidgetEntryRow>, tavrin::EntryTable::kEntryCount> m_widgetRows;
    tavrin::EntryTable m_entryTable;
};
