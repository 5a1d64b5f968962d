#include "ui/main_window.h"

#include "platform/user_places.h"
#include "presets/remembered_port.h"
#include "record/run_record.h"
#include "run/recorded_run.h"
#include "ui/app_title.h"
#include "ui/control_placing.h"
#include "ui/preset_selector.h"
#include "ui/window_language.h"
#include "widgets/connection_light.h"
#include "widgets/data_field.h"
#include "widgets/port_chooser.h"
#include "widgets/styled_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QScreen>

#include <algorithm>
#include <iostream>
#include <vector>

namespace layout = tavrin::layout;

namespace {

constexpr char kPortUnavailableMessage[] = TAVRIN_TEXT("TForm1", "串口被占用或不存在！");

// The frames a run of rows sends when none is refused.
int includedCount(const tavrin::EntryRecords& rows)
{
    return static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const tavrin::DataEntry& row) { return row.includeMark; }));
}

}  // namespace

TForm1::TForm1(const FormEnvironment& environment, QWidget* parent)
    // No maximize button: the window keeps one size.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_environment(environment),
      // The application's name is the program file's name unless the program
      // names itself (the installed "tavrin" calls itself "Tavrin").
      m_notifier(std::make_unique<BoxNotifier>(applicationTitle(QCoreApplication::applicationName()))),
      m_runHost([this](const QString& text) {
          if (m_ending)
              std::cerr << QCoreApplication::applicationName().toStdString() << ": " << text.toStdString() << '\n';
          else
              m_notifier->showMessage(text);
      }),
      m_progress(*this, environment.askForAttention), cmprt1(environment.lockDirectory),
      m_ports(cmprt1, m_controls, environment.lockDirectory,
              QString::fromStdString(environment.settingsPath.empty() ? tavrin::settingsFilePath().string()
                                                                      : environment.settingsPath),
              {environment.port, environment.portFromEnvironment},
              {environment.sysClassTty, environment.deviceFolder, environment.runtimeFolder})
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(windowText(layout::kWindowCaption));
    setFixedSize(layout::kClientWidth, layout::kClientHeight);
    setFont(windowFont());

    m_controls = buildMainWindowControls(
        *this, {m_environment.sysClassTty, m_environment.deviceFolder, m_environment.runtimeFolder}, cmprt1.Port());
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n)
        m_entryTable.bindRow(n, *m_controls.entryRows[static_cast<std::size_t>(n - 1)]);
    connectHandlers();

    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1()
{
    // The link closes as the window goes, and by then nothing on the screen
    // is to change.
    cmprt1.onLightChanged = nullptr;
    cmprt1.OnAfterOpen = nullptr;
    cmprt1.OnAfterClose = nullptr;
}

int TForm1::presetIndex() const { return m_controls.LEDIP17->currentIndex(); }

int TForm1::interFrameDelay() const { return m_controls.LEDIP18->currentText().toInt(); }

void TForm1::setNotifier(std::unique_ptr<UserNotifier> notifier) { m_notifier = std::move(notifier); }

template <typename Handler>
bool TForm1::guarded(Handler&& handler)
{
    // Failures end the handler here and are shown; they never travel through
    // Qt's own frames. Whatever the handler made on its way (a wait cursor)
    // is undone by then, before the box comes up.
    try {
        handler();
        return true;
    } catch (const std::exception& failure) {
        // A window that is ending has nobody left to close a box.
        if (m_ending)
            std::cerr << QCoreApplication::applicationName().toStdString() << ": " << failure.what() << '\n';
        else
            m_notifier->showError(QString::fromUtf8(failure.what()));
        return false;
    }
}

void TForm1::connectHandlers()
{
    for (StyledButton* button : m_controls.ioButtons) connect(button, &StyledButton::clicked, this, &TForm1::IO1Click);
    connect(m_controls.IO33, &StyledButton::clicked, this, &TForm1::IO33Click);
    connect(m_controls.IO34, &StyledButton::clicked, this, &TForm1::IO34Click);
    connect(m_controls.CVBbtn1, &StyledButton::clicked, this, &TForm1::CVBbtn1Click);
    // Every change counts, typed or not: paste, cut, undo, Delete, a load.
    for (const auto& row : m_controls.entryRows) {
        connect(row->dataField(), &DataField::textChanged, this, &TForm1::dataTextChanged);
        // A run holds the user's input back, but not an accessibility
        // action's set-value, insert or toggle; what those change during a
        // run is put back as soon as it happens.
        connect(row->dataField(), &DataField::textChanged, this, &TForm1::keepRowsOfTheRun);
        connect(row->baudList(), &QComboBox::currentIndexChanged, this, &TForm1::keepRowsOfTheRun);
        connect(row->includeBox(), &QCheckBox::toggled, this, &TForm1::keepRowsOfTheRun);
        // Nor a drop: the window system delivers it as no input that a wait
        // holds back.
        row->dataField()->installEventFilter(this);
    }
    connect(m_controls.cbb1, &QComboBox::activated, this, &TForm1::portChosen);
    cmprt1.onLightChanged = [light = m_controls.cmld1](bool lit) { light->setLit(lit); };
    cmprt1.OnAfterOpen = [this] { cmprt1AfterOpen(); };
    cmprt1.OnAfterClose = [this] { cmprt1AfterClose(); };
    // A write that waits (a line held back) keeps the window painting, as the
    // run's pauses do, and holds the user's input back as they do.
    cmprt1.whileWaiting = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
}

void TForm1::FormCreate()
{
    const bool loaded = guarded([this] {
        tavrin::PresetStore& store = presets();
        const int startPreset = presetIndex();
        store.LoadPreset(startPreset, m_entryTable);
    });
    if (!loaded) return;
    // Whatever the cause, the user is told the same: the port is taken or missing.
    if (!m_ports.openAtStart()) m_notifier->showMessage(windowText(kPortUnavailableMessage));
}

tavrin::PresetStore& TForm1::presets()
{
    // Made once; should start-up have failed to make it, the next Save or
    // Read tries again rather than silently doing nothing.
    if (!m_presets) {
        m_presets = std::make_unique<tavrin::PresetStore>(
            m_environment.presetPath.empty() ? tavrin::defaultPresetFile().string() : m_environment.presetPath);
        // A Save that waits for another writer's turn keeps the window
        // painting, holds the user's input back as a run does, and gives up
        // when the window is to end.
        m_presets->setWhileWaiting([this] {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return !m_ending;
        });
    }
    return *m_presets;
}

void TForm1::IO1Click()
{
    auto* button = qobject_cast<StyledButton*>(sender());
    if (!button || heldBack()) return;
    // The IO number travels in the hint alone, never in the caption or place.
    runProgramming(button->hint(), *button);
}

void TForm1::runProgramming(const QString& ioHint, QWidget& clicked)
{
    // Each row read once: the run sends the rows as they were at the click,
    // and anything that changes one while it waits is undone from this copy.
    m_rowsAtClick = m_entryTable.records();
    m_runInProgress = true;
    // A device that goes during the run ends it through the next write's
    // failure, as when it goes during a write; one that goes after the last
    // write is noticed as the run ends.
    m_ports.holdHangups(true);
    guarded([&] {
        WaitCursor waitCursor;
        tavrin::RecordedRun run({tavrin::RunRecord::kWindowProgram,
                                 "tavrin",
                                 tavrin::runRecordPath(),
                                 cmprt1.devicePath(),
                                 ioHint.toStdString(),
                                 tavrin::PresetStore::sectionName(presetIndex()),
                                 presets().path(),
                                 interFrameDelay(),
                                 {},
                                 0},
                                std::cerr);
        // Before a test's observer, which may look at the progress of a frame.
        run.addObserver(m_progress);
        if (m_environment.runObserver) run.addObserver(*m_environment.runObserver);
        m_progress.begin(clicked, includedCount(m_rowsAtClick));
        const tavrin::RunOutcome outcome = run.run(m_rowsAtClick, cmprt1, m_runHost);
        m_progress.end();
        run.finish(outcome);
    });
    m_progress.end();  // after a failure, which ended it before its box
    m_runInProgress = false;
    m_ports.holdHangups(false);
    dispatchHeldInput();
    if (m_closeWhenRunEnds) close();
}

void TForm1::IO33Click()
{
    if (heldBack()) return;
    // The rows are saved as they were at the click: anything that changes
    // one while the Save waits for its turn is undone, as during a run.
    m_rowsAtClick = m_entryTable.records();
    m_saveInProgress = true;
    guarded([this] {
        tavrin::PresetStore& store = presets();
        // The per-user folder does not exist before the first Save.
        tavrin::makeFolderFor(store.path());
        store.SavePreset(presetIndex(), m_entryTable);
    });
    m_saveInProgress = false;
    dispatchHeldInput();
    if (m_closeWhenRunEnds) close();
}

void TForm1::IO34Click()
{
    if (heldBack()) return;
    guarded([this] { presets().LoadPreset(presetIndex(), m_entryTable); });
}

void TForm1::CVBbtn1Click()
{
    // A close under a run's waiting write would free the device beneath it.
    if (heldBack()) return;
    guarded([this] { m_ports.toggle(); });
}

void TForm1::cmprt1AfterOpen() { m_ports.opened(); }

void TForm1::cmprt1AfterClose() { m_ports.closed(); }

void TForm1::dataTextChanged()
{
    // The field's tag names the entry whose length the refresh works on.
    const auto* field = qobject_cast<const DataField*>(sender());
    if (!field) return;
    m_entryTable.setCurrentEntryNumber(field->tag());
    m_entryTable.UpdateDataLength();
}

void TForm1::portChosen(int index)
{
    guarded([&] { m_ports.choose(index, heldBack()); });
}

void TForm1::keepRowsOfTheRun()
{
    if (!busy() || m_restoringRows) return;
    // Putting a row back changes it again; those changes are ours.
    m_restoringRows = true;
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        const tavrin::DataEntry& kept = m_rowsAtClick[static_cast<std::size_t>(n - 1)];
        tavrin::EntryRow& row = m_entryTable.entry(n);
        if (row.dataText() != kept.dataText) row.setDataText(kept.dataText);
        if (row.baudChoice() != kept.baudChoice) row.setBaudChoice(kept.baudChoice);
        if (row.includeMark() != kept.includeMark) row.setIncludeMark(kept.includeMark);
    }
    m_restoringRows = false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Refused from the first hover on, so the drag shows that it cannot drop.
    if (busy()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: event->ignore(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::endForSignal()
{
    m_ending = true;
    m_runHost.stop();
    // A box closed as by its OK lets the handler that showed it go on to its
    // end. Boxes do not nest deeper than a few.
    for (int i = 0; i < 4; ++i) {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || box == this) break;
        box->close();
    }
    // An open list (a chooser's popup) would outlive the window.
    for (int i = 0; i < 4; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
    }
    close();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TForm1::FormResize()
{
    // The fixed size is only a hint to the window manager; a size forced past
    // it is set back, keeping the top-left corner. Setting the size the window
    // already has changes nothing, so this never loops.
    const QSize fixed(layout::kClientWidth, layout::kClientHeight);
    if (size() != fixed) resize(fixed);
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A maximised window is given the screen by the window system while the
    // widget keeps its fixed size, so the size alone cannot set it back: the
    // state has to go. Minimising stays possible.
    constexpr Qt::WindowStates kFilling = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (event->type() == QEvent::WindowStateChange && (windowState() & kFilling))
        setWindowState(windowState() & ~kFilling);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A run in progress finishes first: half a programming is worse than a
    // window that closes a few seconds later. So does a Save that waits for
    // its turn: the user asked for it; only a stop signal gives it up.
    if (busy()) {
        m_closeWhenRunEnds = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
