#pragma once
// The data field of an entry row: a line edit whose typed characters pass the
// hex key filter. Only typing is filtered: paste, cut, undo and the editing
// keys work as in any line edit, and every change of the text, whatever its
// cause, is reported by textChanged.

#include <QLineEdit>

class DataField final : public QLineEdit {
    Q_OBJECT
public:
    explicit DataField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Composed text from an input method would bypass the key filter.
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
};

