/*
 * Shows the notifier's texts as modal boxes centred on the primary screen's available area, with
 * their text wrapped at half its width. Each BoxNotifier method builds a CentredBox and blocks in
 * exec until it closes; errors get the critical icon and a full stop from withFullStop.
 */
#include "ui/user_notifier.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace {

// A box centred on the screen, its text wrapped at half the screen's width,
// with one "OK" that Enter and Esc also press.
class CentredBox final : public QMessageBox {
public:
    CentredBox(QMessageBox::Icon icon, const QString& title, const QString& text)
    {
        setIcon(icon);
        setWindowTitle(title);
        setText(text);
        setTextFormat(Qt::PlainText);
        QPushButton* ok = addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        setDefaultButton(ok);
        setEscapeButton(ok);
        // The label is found by Qt's own object name; when none is found, the text keeps its
        // default wrapping and width.
        if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setWordWrap(true);
            label->setMaximumWidth(screenGeometry().width() / 2);
        }
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        QRect frame = frameGeometry();
        // Centring follows the base class's showEvent, and uses the frame geometry so that the
        // window border counts too.
        frame.moveCenter(screenGeometry().center());
        move(frame.topLeft());
    }

private:
    static QRect screenGeometry()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // With no primary screen, text wraps at 400 pixels and the box centres on (400, 300).
        return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    }
};

}  // namespace

QString withFullStop(const QString& message)
{
    // Compares UTF-16 code units: "no file" ends in 'd' (0x64 > 0x2E) and becomes "no file.";
    // "busy!" ends in '!' (0x21) and stays as it is.
    if (!message.isEmpty() && message.back() > u'.') return message + u'.';
    return message;
}

void BoxNotifier::showMessage(const QString& text)
{
    CentredBox box(QMessageBox::NoIcon, m_title, text);
    box.exec();
}

void BoxNotifier::showError(const QString& failureMessage)
{
    CentredBox box(QMessageBox::Critical, m_title, withFullStop(failureMessage));
    box.exec();
}
