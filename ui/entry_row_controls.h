#pragma once
// One entry row of the window: its label, baud list, data field and include
// box, made together, and at the same time the storage of one entry of the
// entry table. The data field's text is the data text, its tooltip shows the
// length text, the baud list's current index is the baud choice and the check
// box the include mark, so the table and the window cannot disagree.

#include "core/entry_table.h"

#include <QString>

#include <string>

class DataField;
class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

class EntryRowControls final : public tavrin::EntryRow {
public:
    // Makes the controls of row n (1 to 16) in parent, which owns them:
    // lbl<n+1>, LEDIP<n>, edt<n> (tag n) and chk<n>, at the row's places.
    EntryRowControls(int n, QWidget& parent);

    QLabel* label() const { return m_label; }
    QComboBox* baudList() const { return m_baudList; }
    DataField* dataField() const { return m_dataField; }
    QCheckBox* includeBox() const { return m_includeBox; }

    // The text the field shows, as UTF-8; except that a text set by
    // setDataText comes back as exactly the bytes that were set for as long
    // as the field still shows it, so a value that is not UTF-8 survives a
    // load and a save unchanged.
    std::string dataText() const override;
    void setDataText(const std::string& text) override;
    // The tooltip shows the length text; for a count over 255, which no
    // length text can hold, it shows the count itself.
    std::string lengthText() const override;
    void setLengthText(const std::string& text) override;
    int baudChoice() const override;
    void setBaudChoice(int choice) override;
    bool includeMark() const override;
    void setIncludeMark(bool on) override;

private:
    QLabel* m_label;
    QComboBox* m_baudList;
    DataField* m_dataField;
    QCheckBox* m_includeBox;
    std::string m_lengthText;
    std::string m_setBytes;  // the bytes last given to setDataText
    QString m_setText;       // and the text the field was given for them
};
