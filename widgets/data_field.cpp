#include "widgets/data_field.h"

#include "core/hex_codec.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include <limits>

DataField::DataField(int tag, QWidget* parent) : QLineEdit(parent), m_tag(tag)
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // A line edit cuts whatever goes past 32767 characters without a word,
    // and 10923 bytes of hex text already do, so the user would never learn
    // that part of a paste is gone. With no limit the field keeps all of it;
    // the tooltip shows its real count and the run refuses it as too long.
    setMaxLength(std::numeric_limits<int>::max());
}

void DataField::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    // Keys that type nothing (arrows, Home, End) are editing, not typing.
    if (typed.isEmpty() || event->key() == Qt::Key_Delete) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The text passes the filter even with a modifier held: the line edit
    // types the text of Alt+G as a "g". Shortcuts (copy, paste, undo, select
    // all) still work, since the line edit knows them by key and modifiers,
    // not by their text.
    QString passed;
    for (const char32_t c : typed.toUcs4()) {
        if (const auto kept = tavrin::hexKeyFilter(c)) passed += QChar(static_cast<char16_t>(*kept));
    }
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (passed.isEmpty() && !shortcut) {
        event->accept();  // swallowed: it never reaches the field
        return;
    }
    QKeyEvent filtered(event->type(), event->key(), event->modifiers(), passed, event->isAutoRepeat(),
                       static_cast<ushort>(event->count()));
    QLineEdit::keyPressEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}

void DataField::inputMethodEvent(QInputMethodEvent* event) { event->ignore(); }

QVariant DataField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled) return false;
    return QLineEdit::inputMethodQuery(query);
}
