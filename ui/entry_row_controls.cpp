#include "ui/entry_row_controls.h"

#include "core/hex_codec.h"
#include "core/programming.h"
#include "ui/control_placing.h"
#include "widgets/data_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace layout = tavrin::layout;

namespace {

// The tooltip of a data field whose text counts byteCount bytes.
QString lengthTip(const std::string& lengthText, int byteCount)
{
    // Two hex digits would show such a count modulo 256 and hide that the
    // entry cannot be sent (the frame's length byte ends at 255).
    if (byteCount > tavrin::kMaxEntryBytes) return QString::fromUtf8("%1 字节，超过255").arg(byteCount);
    return QString::fromStdString(lengthText);
}

}  // namespace

EntryRowControls::EntryRowControls(int n, QWidget& parent)
{
    const layout::EntryRowPlace& place = layout::kEntryRows.at(static_cast<std::size_t>(n - 1));
    m_label = layout::makeLabel(layout::numbered(layout::kRowLabelPrefix, n) + layout::utf8(layout::kRowLabelSuffix),
                                layout::numbered("lbl", n + 1), layout::kRowLabelX,
                                place.fieldY + layout::kRowLabelDrop, &parent);

    m_baudList = layout::named(new QComboBox(&parent), layout::numbered("LEDIP", n));
    for (const tavrin::BaudOption& option : tavrin::kBaudList) m_baudList->addItem(layout::utf8(option.text));
    m_baudList->setCurrentIndex(0);
    layout::setPlace(m_baudList, layout::kBaudList, place.fieldY);

    m_dataField = layout::named(new DataField(n, &parent), layout::numbered("edt", n));
    layout::setPlace(m_dataField, layout::kDataField, place.fieldY);

    m_includeBox =
        layout::named(new QCheckBox(layout::utf8(layout::kIncludeBoxText), &parent), layout::numbered("chk", n));
    layout::setPlace(m_includeBox, layout::kIncludeBox, place.includeY);
}

std::string EntryRowControls::dataText() const
{
    // A file written on another system may hold text in a local code page;
    // shown, its bytes become replacement characters, so only the bytes
    // themselves can be handed back, and only while the user has not edited
    // the text.
    const QString shown = m_dataField->text();
    if (shown == m_setText) return m_setBytes;
    return shown.toStdString();
}

void EntryRowControls::setDataText(const std::string& text)
{
    // Kept before the field changes: the change asks for the data text at once.
    m_setBytes = text;
    m_setText = QString::fromStdString(text);
    m_dataField->setText(m_setText);
}

std::string EntryRowControls::lengthText() const { return m_lengthText; }

void EntryRowControls::setLengthText(const std::string& text)
{
    m_lengthText = text;
    m_dataField->setToolTip(lengthTip(text, tavrin::dataByteCount(dataText())));
}

int EntryRowControls::baudChoice() const { return m_baudList->currentIndex(); }

void EntryRowControls::setBaudChoice(int choice) { m_baudList->setCurrentIndex(choice); }

bool EntryRowControls::includeMark() const { return m_includeBox->isChecked(); }

void EntryRowControls::setIncludeMark(bool on) { m_includeBox->setChecked(on); }
