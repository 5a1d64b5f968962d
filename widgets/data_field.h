#pragma once
// The data field of an entry row: a line edit whose typed characters pass the
// hex key filter. Only typing is filtered: paste, cut, undo and the editing
// keys work as in any line edit, and every change of the text, whatever its
// cause, is reported by textChanged. The field takes text of any length: a
// paste is never cut short (an entry too long to send is refused by the run,
// and the tooltip shows its count).

#include <QLineEdit>

class DataField final : public QLineEdit {
    Q_OBJECT
public:
    // tag: the number of the entry row the field belongs to.
    explicit DataField(int tag = 0, QWidget* parent = nullptr);

    int tag() const { return m_tag; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Composed text from an input method would bypass the key filter.
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    int m_tag;
};
