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
#include "ui/hangup_watcher.h"
#include "ui/main_window_controls.h"
#include "ui/user_notifier.h"
#include "ui/window_run_host.h"

#include <QFont>
#include <QWidget>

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

    // True while a programming run holds the window.
    bool runInProgress() const { return m_runInProgress; }

    // The serial link behind the port chooser and the connection light;
    // closed until someone opens it.
    tavrin::SerialLink& serialLink() { return cmprt1; }

protected:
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
    void FormResize();

    void connectHandlers();
    // Opens the link on its port, explaining a failure on standard error,
    // and remembers the port for the next start.
    void openChosenPort();
    tavrin::PresetStore& presets();
    int presetIndex() const;
    int interFrameDelay() const;
    void runProgramming(const QString& ioHint);
    // Runs handler, showing any failure it raises in the error box; false
    // when it failed.
    template <typename Handler>
    bool guarded(Handler&& handler);

    FormEnvironment m_environment;
    std::unique_ptr<UserNotifier> m_notifier;
    WindowRunHost m_runHost;
    std::unique_ptr<tavrin::PresetStore> m_presets;  // from FormCreate on
    bool m_runInProgress = false;
    bool m_closeWhenRunEnds = false;
    QString m_settingsPath;
    tavrin::SerialLink cmprt1;
    HangupWatcher m_hangupWatcher{cmprt1};  // after the link: it watches the link's descriptor

    // Declared before the table, so the table is gone before the rows it binds.
    MainWindowControls m_controls;
    tavrin::EntryTable m_entryTable;
};
