/*
 * Gives every QComboBox an accessible interface that reports its accessibleName as the name when
 * one is set, and its shown text otherwise, with the item view and, when editable, the line edit
 * as children and opening or closing the popup as its actions. nameComboBoxesForScreenReaders
 * registers comboBoxFactory with QAccessible once, and from then on Qt asks the factory whenever
 * it needs an interface. The factory answers only for the QComboBox class. The interface keeps no
 * state of its own and reads the live combo box at every query.
 */
#include "widgets/accessible_combo_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

class AccessibleComboBox final : public QAccessibleWidget {
public:
    explicit AccessibleComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        // Only Name prefers the set name; Value always gives the shown text, so a box named "Baud"
        // that shows 9600 reads "Baud" as name and "9600" as value.
        if (t == QAccessible::Name && !comboBox()->accessibleName().isEmpty()) return comboBox()->accessibleName();
        // An editable box reports its line edit's text, which may be typed text that matches no
        // entry.
        if (t == QAccessible::Name || t == QAccessible::Value)
            return comboBox()->isEditable() ? comboBox()->lineEdit()->text() : comboBox()->currentText();
        return QAccessibleWidget::text(t);
    }

    // Child 0 is always the list view and child 1 exists only while the box is editable; child()
    // and indexOfChild keep the same numbering.
    int childCount() const override { return comboBox()->isEditable() ? 2 : 1; }

    // The list is asked for only here: it makes the popup, which a window
    // that nobody reads out never needs.
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0) return QAccessible::queryAccessibleInterface(comboBox()->view());
        if (index == 1 && comboBox()->isEditable())
            return QAccessible::queryAccessibleInterface(comboBox()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        if (child->object() == comboBox()->view()) return 0;
        if (comboBox()->isEditable() && child->object() == comboBox()->lineEdit()) return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // x and y are screen coordinates, so they are mapped into the line edit before the test; a
        // point over the arrow or the list gives no child.
        if (comboBox()->isEditable() &&
            comboBox()->lineEdit()->rect().contains(comboBox()->lineEdit()->mapFromGlobal(QPoint(x, y))))
            return child(1);
        return nullptr;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // Read live at each query, so the expanded flag follows the popup however it was opened.
        s.expanded = isPopupShown();
        s.editable = comboBox()->isEditable();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // Both actions toggle, so the same action that opened the popup also closes it.
        if (isPopupShown())
            comboBox()->hidePopup();
        else
            comboBox()->showPopup();
    }

private:
    QComboBox* comboBox() const { return static_cast<QComboBox*>(widget()); }
    // Without making the popup: a state is asked for at every change.
    bool isPopupShown() const
    {
        // Only a visible child widget of window type Qt::Popup counts; before any popup exists the
        // loop finds none and the box reads as collapsed.
        for (const QObject* child : comboBox()->children()) {
            if (child->isWidgetType() && static_cast<const QWidget*>(child)->windowType() == Qt::Popup &&
                static_cast<const QWidget*>(child)->isVisible())
                return true;
        }
        return false;
    }
};

// Returning nullptr lets Qt fall back to its other factories and its own interfaces.
QAccessibleInterface* comboBoxFactory(const QString& className, QObject* object)
{
    // Asked for each class of the object from the most derived up, so
    // PortChooser and PresetSelector arrive here as QComboBox too.
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType()) return nullptr;
    return new AccessibleComboBox(static_cast<QComboBox*>(object));
}

}  // namespace

void nameComboBoxesForScreenReaders()
{
    // A function-local static is initialised only once, so repeated calls register the factory a
    // single time.
    static const bool installed = [] {
        QAccessible::installFactory(comboBoxFactory);
        return true;
    }();
    (void)installed;
}
