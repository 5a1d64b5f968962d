#pragma once
// Answers every modal box that comes up while it lives, the way a user would:
// it notes what the box showed and whether the main window was on the screen,
// then presses the given key in it.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <vector>

namespace tavrin::testing_support {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    bool defaultIsEscape;  // one button both Enter and Esc press
    bool mainWindowVisible;
    QRect geometry;
    int textWidth;  // of the label that shows the text
    bool textWraps;
};

class BoxCloser {
public:
    explicit BoxCloser(Qt::Key answer = Qt::Key_Return) : m_answer(answer)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerBox(); });
        m_timer.start(10);
    }

    const std::vector<SeenBox>& seen() const { return m_seen; }
    // A box that the key did not close; it was closed after a while instead.
    bool keyFailed() const { return m_keyFailed; }

private:
    static bool mainWindowVisible()
    {
        for (const QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("Form1") && widget->isVisible()) return true;
        return false;
    }

    void answerBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (box == m_answered) {
            if (++m_ticksUnanswered > kPatienceTicks) {
                m_keyFailed = true;
                box->done(0);
            }
            return;
        }
        m_ticksUnanswered = 0;
        QStringList buttons;
        for (const QAbstractButton* button : box->buttons()) buttons << button->text();
        const bool defaultIsEscape =
            box->defaultButton() && static_cast<QAbstractButton*>(box->defaultButton()) == box->escapeButton();
        const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        m_seen.push_back({box->windowTitle(), box->text(), box->icon(), buttons, defaultIsEscape, mainWindowVisible(),
                          box->frameGeometry(), label ? label->width() : -1, label && label->wordWrap()});
        m_answered = box;
        QTest::keyClick(box, m_answer);
    }

    static constexpr int kPatienceTicks = 100;

    Qt::Key m_answer;
    QTimer m_timer;
    QPointer<QMessageBox> m_answered;
    int m_ticksUnanswered = 0;
    bool m_keyFailed = false;
    std::vector<SeenBox> m_seen;
};

}  // namespace tavrin::testing_support
