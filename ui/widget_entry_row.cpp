/*
 * Implements the entry row on three window controls, keeping no copy of its own. Each getter reads
 * a widget and each setter writes one, so a row always reports what the controls show.
 */
#include "widget_entry_row.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

WidgetEntryRow::WidgetEntryRow(QLineEdit& dataField, QComboBox& baudList, QCheckBox& includeBox)
    : m_dataField(&dataField), m_baudList(&baudList), m_includeBox(&includeBox)
{
}

std::string WidgetEntryRow::dataText() const { return m_dataField->text().toStdString(); }

void WidgetEntryRow::setDataText(const std::string& text)
{
    m_dataField->setText(QString::fromStdString(text));
}

// The length text is the data field's tooltip, so setting it also changes what hovering shows.
std::string WidgetEntryRow::lengthText() const { return m_dataField->toolTip().toStdString(); }

void WidgetEntryRow::setLengthText(const std::string& text)
{
    m_dataField->setToolTip(QString::fromStdString(text));
}

// Returns -1 when the list is empty or nothing is selected.
int WidgetEntryRow::baudChoice() const { return m_baudList->currentIndex(); }

void WidgetEntryRow::setBaudChoice(int choice) { m_baudList->setCurrentIndex(choice); }

bool WidgetEntryRow::includeMark() const { return m_includeBox->isChecked(); }

void WidgetEntryRow::setIncludeMark(bool on) { m_includeBox->setChecked(on); }
