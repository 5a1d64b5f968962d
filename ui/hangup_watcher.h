#pragma once
// Closes the serial link as soon as its device goes away (a USB adapter pulled
// out, the far side of a pseudo-terminal closed), without waiting for a write,
// so that the light and the open/close button tell the truth. The link then
// closes with its usual notifications.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tavrin {
class SerialLink;
}

class HangupWatcher final : public QObject {
    Q_OBJECT

public:
    explicit HangupWatcher(tavrin::SerialLink& link, QObject* parent = nullptr);
    ~HangupWatcher() override;

    // Starts or stops watching as the link is open or closed; call after each
    // open and each close.
    void follow();

    // While held, a hang-up is left for the next write to find: a programming
    // run ends on the write's failure, as when the device goes during a write.
    // Released, a hang-up that happened meanwhile is acted on at once.
    void setHeld(bool held);

private:
    void check();
    void stop();

    tavrin::SerialLink& m_link;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_held = false;
};
