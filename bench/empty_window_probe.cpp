// The yardstick for the program's start: a window of plain Qt controls of the
// same kinds and number as the main window's (3 group boxes, 18 labels, 18
// drop-down lists and an editable one, 16 line edits, 16 check boxes, 35 push
// buttons), in the same places and with the same texts, in the default font
// and style, and nothing behind them: no port, no Save.ini, no port list,
// no icon. bench_startup measures it exactly as it measures the program,
// through its first-paint plugin.
//
// Usage: bench_empty_window_probe

#include "core/entry_table.h"
#include "ui/main_window_layout_tables.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace layout = tavrin::layout;

namespace {

// The layout tables hold their texts as UTF-8 C strings, and fromUtf8 keeps any non-ASCII caption
// intact.
QString utf8(const char* text) { return QString::fromUtf8(text); }

// The Place gives x, width and height, while y is passed apart so that one Place can serve every
// entry row, each row giving its own y.
void setPlace(QWidget* widget, const layout::Place& place, int y)
{
    widget->setGeometry(place.x, y, place.width, place.height);
}

void setPlace(QWidget* widget, const layout::Place& place) { setPlace(widget, place, place.y); }

// A label gets only a position, and adjustSize then sizes it to its text in the default font.
QLabel* label(const QString& text, int x, int y, QWidget* parent)
{
    auto* control = new QLabel(text, parent);
    control->move(x, y);
    control->adjustSize();
    return control;
}

void buildTopStrip(QWidget* strip)
{
    label(utf8(layout::kPortLabelText), layout::kPortLabel.x, layout::kPortLabel.y, strip);
    setPlace(new QComboBox(strip), layout::kPortChooser);
    setPlace(new QPushButton(utf8(layout::kClosePortCaption), strip), layout::kOpenCloseButton);

    // The editable list holds the prompt entry and then one numbered entry for each of 1 to
    // kPresetIoEntries, so N entries make N+1 items.
    auto* presets = new QComboBox(strip);
    presets->setEditable(true);
    presets->addItem(utf8(layout::kPresetPromptEntry));
    for (int n = 1; n <= layout::kPresetIoEntries; ++n)
        presets->addItem(utf8(layout::kPresetEntryPrefix) + QString::number(n));
    // With no item chosen, setEditText leaves the start text in the field rather than the first
    // item's text.
    presets->setCurrentIndex(-1);
    presets->setEditText(utf8(layout::kPresetStartText));
    setPlace(presets, layout::kPresetSelector);

    setPlace(new QPushButton(utf8(layout::kSaveCaption), strip), layout::kSaveButton);
    setPlace(new QPushButton(utf8(layout::kReadCaption), strip), layout::kReadButton);
}

void buildEntryRows(QWidget* box)
{
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        // Rows count from 1, so n-1 indexes kEntryRows, which must hold at least kEntryCount
        // places.
        const layout::EntryRowPlace& place = layout::kEntryRows[static_cast<std::size_t>(n - 1)];
        // The label sits kRowLabelDrop below the row's fieldY so that it lines up with the field
        // beside it.
        label(utf8(layout::kRowLabelPrefix) + QString::number(n) + utf8(layout::kRowLabelSuffix), layout::kRowLabelX,
              place.fieldY + layout::kRowLabelDrop, box);
        auto* baudList = new QComboBox(box);
        for (const tavrin::BaudOption& option : tavrin::kBaudList) baudList->addItem(utf8(option.text));
        baudList->setCurrentIndex(tavrin::kDefaultBaudChoice);
        setPlace(baudList, layout::kBaudList, place.fieldY);
        setPlace(new QLineEdit(QString::fromStdString(tavrin::EntryTable::DefaultDataText(n)), box), layout::kDataField,
                 place.fieldY);
        // The check box takes the row's includeY rather than its fieldY.
        setPlace(new QCheckBox(utf8(layout::kIncludeBoxText), box), layout::kIncludeBox, place.includeY);
    }
}

void buildIoColumn(QWidget* column)
{
    // Every I/O button has the same width and height and differs only in caption and position.
    for (const layout::IoButtonPlace& place : layout::kIoButtons)
        (new QPushButton(utf8(place.caption), column))
            ->setGeometry(place.x, place.y, layout::kIoButtonWidth, layout::kIoButtonHeight);
    // The delay label and list are built and then hidden, so creating them is part of the start
    // while they stay out of sight.
    label(utf8(layout::kDelayLabelText), layout::kDelayLabel.x, layout::kDelayLabel.y, column)->hide();
    auto* delays = new QComboBox(column);
    for (const int delay : tavrin::kInterFrameDelays) delays->addItem(QString::number(delay));
    setPlace(delays, layout::kDelayList);
    delays->hide();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(utf8(layout::kWindowCaption));
    window.setFixedSize(layout::kClientWidth, layout::kClientHeight);

    auto* strip = new QGroupBox(utf8(layout::kTopStripCaption), &window);
    strip->setGeometry(0, 0, layout::kClientWidth, layout::kTopStripHeight);
    auto* box = new QGroupBox(utf8(layout::kDataBoxCaption), &window);
    box->setGeometry(0, layout::kTopStripHeight, layout::kClientWidth, layout::kClientHeight - layout::kTopStripHeight);
    // The column's geometry reads box->width() and box->height(), so the box must be placed first;
    // for a box 800 wide with side 8 and column 200, x is 592.
    auto* column = new QGroupBox(utf8(layout::kIoColumnCaption), box);
    column->setGeometry(box->width() - layout::kGroupInnerSide - layout::kIoColumnWidth, layout::kGroupInnerTop,
                        layout::kIoColumnWidth, box->height() - layout::kGroupInnerTop - layout::kGroupInnerSide);

    buildTopStrip(strip);
    buildEntryRows(box);
    buildIoColumn(column);

    // screen() can be null, and then the window keeps its default position instead of being
    // centred in the available area.
    if (const QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    // exec returns once the application quits; under bench_startup the first-paint plugin quits it
    // after the first paint.
    return app.exec();
}
