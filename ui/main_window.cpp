#include "main_window.h"

#include "app_title.h"
#include "connection_light.h"
#include "data_field.h"
#include "group_frame.h"
#include "main_window_layout_tables.h"
#include "preset_selector.h"
#include "styled_button.h"
#include "user_places.h"
#include "widget_entry_row.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QScreen>

#include <vector>

namespace layout = tavrin::layout;

namespace {

// The window's font: the Chinese captions want a CJK face, and at 12 pixels
// WenQuanYi Micro Hei gives the design's 12-pixel-wide Chinese character.
// fontconfig falls back to another face where it is missing.
constexpr char kFontFamily[] = "WenQuanYi Micro Hei";
constexpr int kFontPixelSize = 12;

// An invalid face is the desktop's button face.
const ButtonColours kOpenCloseColours{QColor(), QColor(0xFF, 0xFF, 0xFF), QColor(0x80, 0x80, 0x80),
                                      QColor(), QColor()};
const ButtonColours kIoColours{QColor(), QColor(0x84, 0x92, 0xB5), QColor(0x84, 0x92, 0xB5),
                               QColor(0xD6, 0xD3, 0xDE), QColor(0x84, 0x92, 0xB5)};
const ButtonColours kSaveColours{QColor(0x94, 0xCE, 0xEC), QColor(0xD4, 0xE6, 0xFC), QColor(0, 0, 0),
                                 QColor(), QColor()};
const ButtonColours kReadColours{QColor(0x00, 0x80, 0xFF), QColor(0x00, 0xFF, 0xFF), QColor(0, 0, 0xFF),
                                 QColor(), QColor()};

constexpr char kPortUnavailableMessage[] = "串口被占用或不存在！";

QString utf8(const char* text) { return QString::fromUtf8(text); }

QString numbered(const char* prefix, int n) { return utf8(prefix) + QString::number(n); }

template <typename Widget>
Widget* named(Widget* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

void setPlace(QWidget* widget, const layout::Place& place)
{
    widget->setGeometry(place.x, place.y, place.width, place.height);
}

void setPlace(QWidget* widget, const layout::Place& place, int y)
{
    widget->setGeometry(place.x, y, place.width, place.height);
}

// Labels keep the design's top-left corner but take the size of their text in
// this font.
QLabel* makeLabel(const QString& text, const QString& name, int x, int y, QWidget* parent)
{
    auto* label = named(new QLabel(text, parent), name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

}  // namespace

TForm1::TForm1(const FormEnvironment& environment, QWidget* parent)
    // No maximize button: the window keeps one size.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_environment(environment),
      // The application's name is the program file's name unless the program
      // names itself (the installed "tavrin" calls itself "Tavrin").
      m_notifier(std::make_unique<BoxNotifier>(ApplicationTitle(QCoreApplication::applicationName()))),
      m_runHost([this](const QString& text) { m_notifier->showMessage(text); }),
      cmprt1(environment.lockDirectory)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(utf8(layout::kWindowCaption));
    setFixedSize(layout::kClientWidth, layout::kClientHeight);
    setFont(windowFont());

    grp1 = named(new GroupFrame(utf8(layout::kTopStripCaption), this), QStringLiteral("grp1"));
    grp1->setGeometry(0, 0, layout::kClientWidth, layout::kTopStripHeight);
    grp2 = named(new GroupFrame(utf8(layout::kDataBoxCaption), this), QStringLiteral("grp2"));
    grp2->setGeometry(0, layout::kTopStripHeight, layout::kClientWidth,
                      layout::kClientHeight - layout::kTopStripHeight);
    // Docked to the right of the data box's inner area, over its full height.
    grp3 = named(new GroupFrame(utf8(layout::kIoColumnCaption), grp2), QStringLiteral("grp3"));
    grp3->setGeometry(grp2->width() - layout::kGroupInnerSide - layout::kIoColumnWidth, layout::kGroupInnerTop,
                      layout::kIoColumnWidth,
                      grp2->height() - layout::kGroupInnerTop - layout::kGroupInnerSide);

    buildTopStrip();
    buildEntryRows();
    buildIoColumn();
    chainTabOrder();
    connectHandlers();
    cbb1->setFocus();

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

QFont TForm1::windowFont()
{
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kFontPixelSize);
    return font;
}

TForm1::~TForm1()
{
    // The link closes as the window goes, and by then nothing on the screen
    // is to change.
    cmprt1.OnLightChanged = nullptr;
    cmprt1.OnAfterOpen = nullptr;
    cmprt1.OnAfterClose = nullptr;
}

void TForm1::buildTopStrip()
{
    lbl1 = makeLabel(utf8(layout::kPortLabelText), QStringLiteral("lbl1"), layout::kPortLabel.x,
                     layout::kPortLabel.y, grp1);

    // The list is read once, as the window is made: a port plugged in later
    // shows only in the next run.
    cbb1 = named(new QComboBox(grp1), QStringLiteral("cbb1"));
    setPlace(cbb1, layout::kPortChooser);
    const std::vector<std::string> ports = tavrin::ListSerialPorts(m_environment.sysClassTty);
    for (const std::string& port : ports) cbb1->addItem(QString::fromStdString(port));
    cmprt1.SetPort(m_environment.port);
    cbb1->setCurrentIndex(tavrin::PortChooserIndex(ports, cmprt1.Port()));

    CVBbtn1 = named(new StyledButton(StyledButton::Plain, kOpenCloseColours, utf8(layout::kOpenPortCaption), grp1),
                    QStringLiteral("CVBbtn1"));
    setPlace(CVBbtn1, layout::kOpenCloseButton);

    cmld1 = named(new ConnectionLight(grp1), QStringLiteral("cmld1"));
    setPlace(cmld1, layout::kConnectionLight);
    cmprt1.OnLightChanged = [light = cmld1](bool lit) { light->setLit(lit); };

    LEDIP17 = named(new PresetSelector(grp1), QStringLiteral("LEDIP17"));
    setPlace(LEDIP17, layout::kPresetSelector);
    LEDIP17->addItem(utf8(layout::kPresetPromptEntry));
    for (int n = 1; n <= layout::kPresetIoEntries; ++n) LEDIP17->addItem(numbered(layout::kPresetEntryPrefix, n));
    LEDIP17->setMaxVisibleItems(layout::kPresetVisibleEntries);
    LEDIP17->setCurrentIndex(-1);
    LEDIP17->setEditText(utf8(layout::kPresetStartText));

    IO33 = named(new StyledButton(StyledButton::Modern, kSaveColours, utf8(layout::kSaveCaption), grp1),
                 QStringLiteral("IO33"));
    setPlace(IO33, layout::kSaveButton);
    IO34 = named(new StyledButton(StyledButton::Modern, kReadColours, utf8(layout::kReadCaption), grp1),
                 QStringLiteral("IO34"));
    setPlace(IO34, layout::kReadButton);
}

void TForm1::buildEntryRows()
{
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        const layout::EntryRowPlace& place = layout::kEntryRows[static_cast<std::size_t>(n - 1)];
        EntryRowControls& row = m_rows[static_cast<std::size_t>(n - 1)];

        row.label = makeLabel(numbered(layout::kRowLabelPrefix, n) + utf8(layout::kRowLabelSuffix),
                              numbered("lbl", n + 1), layout::kRowLabelX, place.fieldY + layout::kRowLabelDrop,
                              grp2);

        row.baudList = named(new QComboBox(grp2), numbered("LEDIP", n));
        for (const tavrin::BaudOption& option : tavrin::kBaudList) row.baudList->addItem(utf8(option.text));
        row.baudList->setCurrentIndex(0);
        setPlace(row.baudList, layout::kBaudList, place.fieldY);

        row.dataField = named(new DataField(grp2), numbered("edt", n));
        row.dataField->setProperty("Tag", n);
        setPlace(row.dataField, layout::kDataField, place.fieldY);

        row.includeBox = named(new QCheckBox(utf8(layout::kIncludeBoxText), grp2), numbered("chk", n));
        setPlace(row.includeBox, layout::kIncludeBox, place.includeY);

        m_widgetRows[static_cast<std::size_t>(n - 1)] =
            std::make_unique<WidgetEntryRow>(*row.dataField, *row.baudList, *row.includeBox);
    }
}

void TForm1::buildIoColumn()
{
    for (std::size_t i = 0; i < layout::kIoButtons.size(); ++i) {
        const layout::IoButtonPlace& place = layout::kIoButtons[i];
        auto* button = named(new StyledButton(StyledButton::Flat, kIoColours, utf8(place.caption), grp3),
                             utf8("IO") + utf8(place.caption));
        button->setHint(utf8(place.hint));
        button->setGeometry(place.x, place.y, layout::kIoButtonWidth, layout::kIoButtonHeight);
        m_ioButtons[i] = button;
    }

    // The delay controls exist only to hold the delay; nobody may change it.
    lbl18 = makeLabel(utf8(layout::kDelayLabelText), QStringLiteral("lbl18"), layout::kDelayLabel.x,
                      layout::kDelayLabel.y, grp3);
    lbl18->hide();
    LEDIP18 = named(new QComboBox(grp3), QStringLiteral("LEDIP18"));
    for (const char* choice : layout::kDelayChoices) LEDIP18->addItem(utf8(choice));
    LEDIP18->setCurrentIndex(layout::kDelayStartChoice);
    setPlace(LEDIP18, layout::kDelayList);
    LEDIP18->setFocusPolicy(Qt::NoFocus);
    LEDIP18->hide();
}

void TForm1::chainTabOrder()
{
    std::vector<QWidget*> chain{cbb1, CVBbtn1, LEDIP17, IO33, IO34};

    std::array<QWidget*, kIoButtonCount> ioColumn{};
    for (std::size_t i = 0; i < layout::kIoButtons.size(); ++i)
        ioColumn[static_cast<std::size_t>(layout::kIoButtons[i].tabPosition - 1)] = m_ioButtons[i];
    chain.insert(chain.end(), ioColumn.begin(), ioColumn.end());

    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const EntryRowControls& row = m_rows[i];
        if (layout::kEntryRows[i].dataFieldTabsFirst)
            chain.insert(chain.end(), {row.dataField, row.baudList});
        else
            chain.insert(chain.end(), {row.baudList, row.dataField});
    }
    for (const EntryRowControls& row : m_rows) chain.push_back(row.includeBox);

    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void TForm1::bindEntryRows()
{
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n)
        m_entryTable.bindRow(n, *m_widgetRows[static_cast<std::size_t>(n - 1)]);
}

int TForm1::presetIndex() const { return LEDIP17->currentIndex(); }

int TForm1::interFrameDelay() const { return LEDIP18->currentText().toInt(); }

StyledButton* TForm1::ioButton(int ioNumber) const
{
    return m_ioButtons.at(static_cast<std::size_t>(ioNumber - 1));
}

QString TForm1::ioHint(int ioNumber) const { return ioButton(ioNumber)->hint(); }

const EntryRowControls& TForm1::entryRow(int n) const { return m_rows.at(static_cast<std::size_t>(n - 1)); }

int TForm1::tagOf(const QObject& control) { return control.property("Tag").toInt(); }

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
        m_notifier->showError(QString::fromUtf8(failure.what()));
        return false;
    }
}

void TForm1::connectHandlers()
{
    for (StyledButton* button : m_ioButtons) connect(button, &StyledButton::clicked, this, &TForm1::IO1Click);
    connect(IO33, &StyledButton::clicked, this, &TForm1::IO33Click);
    connect(IO34, &StyledButton::clicked, this, &TForm1::IO34Click);
    connect(CVBbtn1, &StyledButton::clicked, this, &TForm1::CVBbtn1Click);
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        // Every change counts, typed or not: paste, cut, undo, Delete, a load.
        connect(entryRow(n).dataField, &DataField::textChanged, this, [this, n] { dataTextChanged(n); });
    }
    connect(cbb1, &QComboBox::activated, this, &TForm1::portChosen);
    cmprt1.OnAfterOpen = [this] { cmprt1AfterOpen(); };
    cmprt1.OnAfterClose = [this] { cmprt1AfterClose(); };
}

void TForm1::FormCreate()
{
    const bool loaded = guarded([this] {
        bindEntryRows();
        tavrin::PresetStore& store = presets();
        const int startPreset = presetIndex();
        store.LoadPreset(startPreset, m_entryTable);
    });
    if (!loaded) return;
    try {
        cmprt1.SetConnected(true);
    } catch (const std::exception&) {
        // Whatever the cause, the user is told the same: the port is taken or missing.
        m_notifier->showMessage(utf8(kPortUnavailableMessage));
    }
}

tavrin::PresetStore& TForm1::presets()
{
    // Made once; should start-up have failed to make it, the next Save or
    // Read tries again rather than silently doing nothing.
    if (!m_presets) {
        m_presets = std::make_unique<tavrin::PresetStore>(
            m_environment.presetPath.empty()
                ? tavrin::presetFilePath(tavrin::programDirectory(), TAVRIN_INSTALLED_BINDIR).string()
                : m_environment.presetPath);
    }
    return *m_presets;
}

void TForm1::IO1Click()
{
    const auto* button = qobject_cast<const StyledButton*>(sender());
    if (!button || m_runInProgress) return;
    // The IO number travels in the hint alone, never in the caption or place.
    runProgramming(button->hint());
}

void TForm1::runProgramming(const QString& ioHint)
{
    m_runInProgress = true;
    guarded([&] {
        WaitCursor waitCursor;
        tavrin::ProgrammingRun(m_entryTable, ioHint.toStdString(), interFrameDelay(), cmprt1, m_runHost);
    });
    m_runInProgress = false;
    DispatchHeldInput();
    if (m_closeWhenRunEnds) close();
}

void TForm1::IO33Click()
{
    guarded([this] {
        tavrin::PresetStore& store = presets();
        // The per-user folder does not exist before the first Save.
        tavrin::makeFolderFor(store.path());
        store.SavePreset(presetIndex(), m_entryTable);
    });
}

void TForm1::IO34Click()
{
    guarded([this] {
        presets().LoadPreset(presetIndex(), m_entryTable);
    });
}

void TForm1::CVBbtn1Click()
{
    guarded([this] { cmprt1.SetConnected(!cmprt1.Connected()); });
}

void TForm1::cmprt1AfterOpen() { CVBbtn1->setText(utf8(layout::kClosePortCaption)); }

void TForm1::cmprt1AfterClose() { CVBbtn1->setText(utf8(layout::kOpenPortCaption)); }

void TForm1::dataTextChanged(int entryNumber)
{
    m_entryTable.setCurrentEntryNumber(entryNumber);
    m_entryTable.UpdateDataLength();
}

void TForm1::portChosen(int index)
{
    // Takes effect at the next open; an open link stays on the port it has.
    if (index >= 0) cmprt1.SetPort(cbb1->itemText(index).toStdString());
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

void TForm1::closeEvent(QCloseEvent* event)
{
    // A run in progress finishes first: half a programming is worse than a
    // window that closes a few seconds later.
    if (m_runInProgress) {
        m_closeWhenRunEnds = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
