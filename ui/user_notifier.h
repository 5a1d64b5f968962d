#pragma once
// The two ways the window tells the user something: the message box for the
// system's own messages and the standard error box for failures. Handlers talk
// to this interface, so tests can record what would be shown instead of
// driving modal boxes.

#include <QString>

class QWidget;

class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // Returns when the user has closed the box.
    virtual void showMessage(const QString& text) = 0;
    virtual void showError(const QString& failureMessage) = 0;
};

// The message as the error box shows it: a full stop is added when the last
// character sorts after "." ("...(Error: 2)" and "...." get none).
QString withFullStop(const QString& message);

// Real modal boxes, captioned with the application title.
class BoxNotifier final : public UserNotifier {
public:
    explicit BoxNotifier(QString title) : m_title(std::move(title)) {}
    void showMessage(const QString& text) override;
    void showError(const QString& failureMessage) override;

private:
    QString m_title;
};
