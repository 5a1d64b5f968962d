/*
 * Builds the main window's controls from the layout tables in a fixed order: the three group
 * boxes, then the top strip, the sixteen entry rows, the IO column, and last the tab chain. Each
 * step writes its widgets into the MainWindowControls it is given, and the tab chain reads
 * pointers that the earlier steps filled, so it must run last. Each widget made here gets its
 * short name through named, and no signal is connected.
 */
#include "ui/main_window_controls.h"

#include "link/port_names.h"
#include "ui/control_placing.h"
#include "ui/preset_selector.h"
#include "widgets/connection_light.h"
#include "widgets/data_field.h"
#include "widgets/group_frame.h"
#include "widgets/port_chooser.h"
#include "widgets/styled_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace layout = tavrin::layout;
using layout::named;
using layout::numbered;
using layout::setPlace;
using layout::utf8;

namespace {

// An unset colour such as kDesktop gives an invalid QColor; a set one is built from its 0xRRGGBB
// value, e.g. rgb(0x808080) gives 128, 128, 128.
QColor colour(const layout::Colour& c) { return c.given ? QColor::fromRgb(c.rgb) : QColor(); }

ButtonColours buttonColours(const layout::ButtonColourSet& set)
{
    // The fields go in the order of ButtonColours: face, light, shadow, hover face, pressed face.
    return {colour(set.face), colour(set.light), colour(set.shadow), colour(set.hoverFace), colour(set.pressedFace)};
}

StyledButton* makeButton(StyledButton::Look look, const layout::ButtonColourSet& colours, const char* caption,
                         const QString& name, QWidget* parent)
{
    return named(new StyledButton(look, buttonColours(colours), utf8(caption), parent), name);
}

GroupFrame* makeGroup(const char* caption, const QString& name, const layout::Place& place, QWidget* parent)
{
    auto* group = named(new GroupFrame(utf8(caption), parent), name);
    setPlace(group, place);
    return group;
}

PortChooser* makePortChooser(const PortListSource& portList, QWidget* parent)
{
    // The describer keeps its own copy of the sysClassTty path, so it still works after portList
    // is gone.
    auto* chooser = named(new PortChooser(
                              portList.sysClassTty, portList.deviceFolder,
                              [sysClassTty = portList.sysClassTty](const std::string& port) {
                                  return QString::fromStdString(tavrin::describePort(port, sysClassTty));
                              },
                              parent),
                          QStringLiteral("cbb1"));
    // An empty runtime folder means no virtual port is listed.
    if (!portList.runtimeFolder.empty()) chooser->listVirtualPort(portList.runtimeFolder);
    return chooser;
}

void buildTopStrip(MainWindowControls& c, const PortListSource& portList, const std::string& shownPort)
{
    c.lbl1 = layout::makeLabel(utf8(layout::kPortLabelText), QStringLiteral("lbl1"), layout::kPortLabel.x,
                               layout::kPortLabel.y, c.grp1);

    c.cbb1 = makePortChooser(portList, c.grp1);
    setPlace(c.cbb1, layout::kPortChooser);
    c.cbb1->showPort(shownPort);

    c.CVBbtn1 = makeButton(StyledButton::Look::Plain, layout::kOpenCloseColours, layout::kOpenPortCaption,
                           QStringLiteral("CVBbtn1"), c.grp1);
    setPlace(c.CVBbtn1, layout::kOpenCloseButton);

    c.cmld1 = named(new ConnectionLight(c.grp1), QStringLiteral("cmld1"));
    setPlace(c.cmld1, layout::kConnectionLight);

    c.LEDIP17 = named(new PresetSelector(c.grp1), QStringLiteral("LEDIP17"));
    setPlace(c.LEDIP17, layout::kPresetSelector);
    c.LEDIP17->addItem(utf8(layout::kPresetPromptEntry));
    // Entry 0 is the prompt and entries 1 to 32 carry the prefix and their number, so an entry's
    // index equals its IO number.
    for (int n = 1; n <= layout::kPresetIoEntries; ++n) c.LEDIP17->addItem(numbered(layout::kPresetEntryPrefix, n));
    c.LEDIP17->setMaxVisibleItems(layout::kPresetVisibleEntries);
    // Selecting no entry first and then setting the text leaves the start text shown with nothing
    // selected; the start text matches no entry.
    c.LEDIP17->setCurrentIndex(-1);
    c.LEDIP17->setEditText(utf8(layout::kPresetStartText));

    c.IO33 = makeButton(StyledButton::Look::Modern, layout::kSaveColours, layout::kSaveCaption, QStringLiteral("IO33"),
                        c.grp1);
    setPlace(c.IO33, layout::kSaveButton);
    c.IO34 = makeButton(StyledButton::Look::Modern, layout::kReadColours, layout::kReadCaption, QStringLiteral("IO34"),
                        c.grp1);
    setPlace(c.IO34, layout::kReadButton);
}

void buildIoColumn(MainWindowControls& c)
{
    for (std::size_t i = 0; i < layout::kIoButtons.size(); ++i) {
        const layout::IoButtonPlace& place = layout::kIoButtons[i];
        // Object names run from "IO1" to "IO32", so they stay apart from the Save and Read
        // buttons, IO33 and IO34.
        StyledButton* button = makeButton(StyledButton::Look::Flat, layout::kIoColours, place.caption,
                                          utf8("IO") + utf8(place.caption), c.grp3);
        // The hint is the IO number in hex, e.g. caption "10" gets hint "0A".
        button->setHint(utf8(place.hint));
        button->setGeometry(place.x, place.y, layout::kIoButtonWidth, layout::kIoButtonHeight);
        c.ioButtons[i] = button;
    }

    // The delay controls exist only to hold the delay; nobody may change it.
    c.lbl18 = layout::makeLabel(utf8(layout::kDelayLabelText), QStringLiteral("lbl18"), layout::kDelayLabel.x,
                                layout::kDelayLabel.y, c.grp3);
    c.lbl18->hide();
    c.LEDIP18 = named(new QComboBox(c.grp3), QStringLiteral("LEDIP18"));
    // The list starts on kDelayStartChoice, which the layout header asserts is the default delay;
    // hidden and unfocusable, it never changes.
    for (const int delay : tavrin::kInterFrameDelays) c.LEDIP18->addItem(QString::number(delay));
    c.LEDIP18->setCurrentIndex(layout::kDelayStartChoice);
    setPlace(c.LEDIP18, layout::kDelayList);
    c.LEDIP18->setFocusPolicy(Qt::NoFocus);
    c.LEDIP18->hide();
}

void chainTabOrder(const MainWindowControls& c)
{
    std::vector<QWidget*> chain{c.cbb1, c.CVBbtn1, c.LEDIP17, c.IO33, c.IO34};

    std::array<QWidget*, layout::kIoButtonCount> ioColumn{};
    // A button goes to slot tabPosition − 1, e.g. caption "12" with tabPosition 22 goes to slot
    // 21, so the column is tabbed in table order rather than caption order.
    for (std::size_t i = 0; i < layout::kIoButtons.size(); ++i)
        ioColumn[static_cast<std::size_t>(layout::kIoButtons[i].tabPosition - 1)] = c.ioButtons[i];
    chain.insert(chain.end(), ioColumn.begin(), ioColumn.end());

    for (std::size_t i = 0; i < c.entryRows.size(); ++i) {
        const EntryRowControls& row = *c.entryRows[i];
        // Row by row, the table picks which of the two fields Tab reaches first, e.g. row 3
        // reaches its data field first.
        if (layout::kEntryRows[i].dataFieldTabsFirst)
            chain.insert(chain.end(), {row.dataField(), row.baudList()});
        else
            chain.insert(chain.end(), {row.baudList(), row.dataField()});
    }
    // All the include boxes come after every row's fields, in row order.
    for (const auto& row : c.entryRows) chain.push_back(row->includeBox());

    // Each control is linked to the one after it, so the chain follows the vector's order.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace

MainWindowControls buildMainWindowControls(QWidget& window, const PortListSource& portList,
                                           const std::string& shownPort)
{
    MainWindowControls c;
    c.grp1 = makeGroup(layout::kTopStripCaption, QStringLiteral("grp1"), layout::kTopStrip, &window);
    c.grp2 = makeGroup(layout::kDataBoxCaption, QStringLiteral("grp2"), layout::kDataBox, &window);
    // The IO column sits inside the data box, so kIoColumn is measured from the data box.
    c.grp3 = makeGroup(layout::kIoColumnCaption, QStringLiteral("grp3"), layout::kIoColumn, c.grp2);

    buildTopStrip(c, portList, shownPort);
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n)
        c.entryRows[static_cast<std::size_t>(n - 1)] = std::make_unique<EntryRowControls>(n, *c.grp2);
    buildIoColumn(c);
    chainTabOrder(c);
    // Focus starts on the port chooser, the first control in the tab chain.
    c.cbb1->setFocus();
    return c;
}

QFont windowFont()
{
    // Latin-1 is enough because the family name is plain ASCII.
    QFont font(QString::fromLatin1(layout::kFontFamily));
    font.setPixelSize(layout::kFontPixelSize);
    return font;
}
