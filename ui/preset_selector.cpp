#include "ui/preset_selector.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

PresetSelector::PresetSelector(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // QCompleter's inline completion only changes the text; the index would
    // change on Enter alone. The selector completes by itself instead, and one
    // mechanism must own the text, so the combo box's own completer goes.
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, &PresetSelector::followTyping);
}

void PresetSelector::keyPressEvent(QKeyEvent* event)
{
    // Backspace and Delete carry no printable text; the deleting shortcuts
    // may carry their letter's. The line edit handles the key inside this
    // call, so the flag is up while it reports the edit.
    static constexpr QKeySequence::StandardKey kDeletingKeys[] = {
        QKeySequence::Cut, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteCompleteLine};
    const QString text = event->text();
    m_deleting = text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }) ||
                 std::any_of(std::begin(kDeletingKeys), std::end(kDeletingKeys),
                             [event](QKeySequence::StandardKey key) { return event->matches(key); });
    QComboBox::keyPressEvent(event);
    m_deleting = false;
}

int PresetSelector::firstEntryBeginningWith(const QString& text) const
{
    if (text.isEmpty()) return -1;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

void PresetSelector::followTyping(const QString& typed)
{
    const int entry = firstEntryBeginningWith(typed);
    if (entry < 0) return;

    QLineEdit* edit = lineEdit();
    const int cursor = edit->cursorPosition();
    setCurrentIndex(entry);  // this also puts the entry's own text into the edit
    const QString entryText = itemText(entry);
    // A deletion that completed again would put back what was just deleted,
    // so it only selects; so does typing anywhere but at the end.
    if (m_deleting || cursor != typed.size()) {
        edit->setText(typed);
        edit->setCursorPosition(cursor);
        return;
    }
    // Keep what was typed, letter case included, and offer the rest of the
    // entry selected, so that the next character typed replaces it.
    edit->setText(typed + entryText.mid(typed.size()));
    edit->setSelection(edit->text().size(), typed.size() - edit->text().size());
}
