#pragma once
// An editable drop-down list whose typing selects: each character typed
// completes the text to the first entry that begins with what was typed
// (letter case aside) and makes that entry the current one, so the current
// index always follows the typing. Only the current index carries meaning;
// a text that begins no entry leaves the index as it was.

#include <QComboBox>

class PresetSelector : public QComboBox {
    Q_OBJECT

public:
    explicit PresetSelector(QWidget* parent = nullptr);

    // The index of the first entry that begins with text, letter case aside;
    // -1 when none does or text is empty.
    int firstEntryBeginningWith(const QString& text) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followTyping(const QString& typed);

    bool m_deleting = false;  // the key being handled edits without typing a character
};
