#pragma once
// The main window: the top strip with the serial link's controls and the
// preset buttons, the 16 entry rows and the IO column, in a fixed layout.
// Constructing it builds the layout and binds the entry rows to the entry
// table; it opens no device and reads no preset file. Every control carries
// its short name as objectName, which is how anyone outside finds it.

#include "core/entry_table.h"
#include "link/serial_link.h"
#include "presets/preset_store.h"
#include "ui/form_environment.h"
#include "ui/main_window_controls.h"
#include "ui/port_policy.h"
#include "ui/run_progress.h"
#include "ui/user_notifier.h"
#include "ui/window_run_host.h"

#include <QFont>
#include <QWidget>

#include <array>
#include <memory>

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(const FormEnvironment& environment = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The font of the window and of every box it shows.
    static QFont windowFont() { return ::windowFont(); }

    // Where the window's messages and failures are shown: modal boxes
    // captioned with the application title unless replaced.
    void setNotifier(std::unique_ptr<UserNotifier> notifier);

    // The start-up sequence, run once before the window is first shown: open
    // the preset store, load the preset of the selector's index, open the
    // serial link. A failure of the link shows "串口被占用或不存在！"; a
    // failure before it skips the rest of it.
    void FormCreate();

    // True while a programming run holds the window. Meanwhile every handler
    // that would change the link, the rows or the presets does nothing,
    // however it is reached (an accessibility action, a timer, a drop): the
    // run sends the rows as they were at its click, to the port it started
    // on, and a row changed meanwhile is put back at once.
    bool runInProgress() const { return m_runInProgress; }

    // Ends the window as closing it does, for a stop signal: a run in
    // progress stops after the frame on the line (its pause is cut short, no
    // further frame is sent), a box that is up is closed as by its OK, and
    // the window closes once the run is over; from then on no handler acts
    // and failures go to standard error instead of a box.
    void endForSignal();

    // The serial link behind the port chooser and the connection light;
    // closed until someone opens it.
    tavrin::SerialLink& serialLink() { return cmprt1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Event handlers. Each catches its failures and shows them in the error box.
    void IO1Click();
    void IO33Click();
    void IO34Click();
    void CVBbtn1Click();
    void cmprt1AfterOpen();
    void cmprt1AfterClose();
    void dataTextChanged();
    void portChosen(int index);
    void keepRowsOfTheRun();
    void FormResize();

    void connectHandlers();
    tavrin::PresetStore& presets();
    int presetIndex() const;
    int interFrameDelay() const;
    void runProgramming(const QString& ioHint, QWidget& clicked);
    // Runs handler, showing any failure it raises in the error box; false
    // when it failed.
    template <typename Handler>
    bool guarded(Handler&& handler);
    // Whether handlers are to do nothing now: during a run, or once the
    // window is ending.
    bool heldBack() const { return busy() || m_ending; }
    // Whether a handler waits with the event loop going on: a run, or a Save
    // waiting for another writer's turn.
    bool busy() const { return m_runInProgress || m_saveInProgress; }

    FormEnvironment m_environment;
    std::unique_ptr<UserNotifier> m_notifier;
    WindowRunHost m_runHost;
    RunProgress m_progress;
    std::unique_ptr<tavrin::PresetStore> m_presets;  // from FormCreate on
    bool m_runInProgress = false;
    bool m_saveInProgress = false;
    bool m_closeWhenRunEnds = false;
    bool m_ending = false;
    // The rows as they were at the click of the run or Save in progress.
    tavrin::EntryRecords m_rowsAtClick;
    bool m_restoringRows = false;
    tavrin::SerialLink cmprt1;
    // Declared before the table, so the table is gone before the rows it binds.
    MainWindowControls m_controls;
    // After the link, whose descriptor its hang-up watcher watches; sets the
    // link's port before the controls are built to show it.
    PortPolicy m_ports;
    tavrin::EntryTable m_entryTable;
};
