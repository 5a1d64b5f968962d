#pragma once
// One entry of the entry table stored in the controls of a window row: the
// data field's text is the data text, its tooltip the length text, the baud
// list's current index the baud choice and the check box the include mark.
// So the table and the window can never disagree.

#include "entry_table.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class WidgetEntryRow final : public tavrin::EntryRow {
public:
    // The controls must outlive the row.
    WidgetEntryRow(QLineEdit& dataField, QComboBox& baudList, QCheckBox& includeBox);

    std::string dataText() const override;
    void setDataText(const std::string& text) override;
    std::string lengthText() const override;
    void setLengthText(const std::string& text) override;
    int baudChoice() const override;
    void setBaudChoice(int choice) override;
    bool includeMark() const override;
    void setIncludeMark(bool on) override;

private:
    QLineEdit* m_dataField;
    QComboBox* m_baudList;
    QCheckBox* m_includeBox;
};
