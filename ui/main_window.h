#pragma once
// The main window: the top strip with the serial link's controls and the
// preset buttons, the 16 entry rows and the IO column, in a fixed layout.
// Constructing it builds the layout only: it opens no device and reads no
// preset file. Every control carries its name as objectName.

#include "entry_table.h"
#include "form_environment.h"
#include "preset_store.h"
#include "serial_link.h"
#include "user_notifier.h"
#include "window_run_host.h"

#include <QFont>
#include <QWidget>

#include <array>
#include <memory>

class ConnectionLight;
class DataField;
class GroupFrame;
class PresetSelector;
class QCheckBox;
class QComboBox;
class QLabel;
class StyledButton;
class WidgetEntryRow;

// The controls of entry row n (1 to 16).
struct EntryRowControls {
    QLabel* label = nullptr;         // lbl<n+1>
    QComboBox* baudList = nullptr;   // LEDIP<n>
    DataField* dataField = nullptr;  // edt<n>, property "Tag" = n, tooltip = length text
    QCheckBox* includeBox = nullptr; // chk<n>
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIoButtonCount = 32;

    explicit TForm1(const FormEnvironment& environment = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The font of the window and of every box it shows.
    static QFont windowFont();

    // Where the window's messages and failures are shown: modal boxes
    // captioned with the application title unless replaced.
    void setNotifier(std::unique_ptr<UserNotifier> notifier);

    // The start-up sequence, run once before the window is first shown: bind
    // the rows, open the preset store, load the preset of the selector's
    // index, open the serial link. A failure of the link shows
    // "串口被占用或不存在！"; a failure before it skips the rest of it.
    void FormCreate();

    // True while a programming run holds the window.
    bool runInProgress() const { return m_runInProgress; }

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Event handlers. Each catches its failures and shows them in the error box.
    void IO1Click();
    void IO33Click();
    void IO34Click();
    void CVBbtn1Click();
    void cmprt1AfterOpen();
    void cmprt1AfterClose();
    void dataTextChanged(int entryNumber);
    void portChosen(int index);
    void FormResize();

    void connectHandlers();
    tavrin::PresetStore& presets();
    void runProgramming(const QString& ioHint);
    // Runs handler, showing any failure it raises in the error box; false
    // when it failed.
    template <typename Handler>
    bool guarded(Handler&& handler);

    void buildTopStrip();
    void buildEntryRows();
    void buildIoColumn();
    void chainTabOrder();

    FormEnvironment m_environment;
    std::unique_ptr<UserNotifier> m_notifier;
    WindowRunHost m_runHost;
    std::unique_ptr<tavrin::PresetStore> m_presets;  // from FormCreate on
    bool m_runInProgress = false;
    bool m_closeWhenRunEnds = false;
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
