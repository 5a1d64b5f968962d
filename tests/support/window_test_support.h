#pragma once
// The main window as the handler tests use it: over a pseudo-terminal of the
// test's own (or any port the test names), with its lock folder, port folder
// and Save.ini in a folder of its own, and its boxes recorded instead of shown.
// Also what the tests read back: the frames on the line and the controls.

#include "core/programming.h"
#include "form_test_environment.h"
#include "pseudo_terminal.h"
#include "ui/main_window.h"
#include "ui/user_notifier.h"
#include "widgets/connection_light.h"
#include "widgets/data_field.h"
#include "widgets/styled_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tavrin::testing_support {

using Bytes = std::vector<std::uint8_t>;

inline QString u8(const char* text) { return QString::fromUtf8(text); }

inline const QString kOpenCaption = u8("打开串口");
inline const QString kCloseCaption = u8("关闭串口");
inline const QString kPortUnavailable = u8("串口被占用或不存在！");
inline const QString kEmptyEntry = u8("波特率或数据为空，请重新选择输入再设置！");

// One box the window would have shown.
struct Notice {
    enum Kind { Message, Error };
    Kind kind;
    QString text;
    bool windowVisible;  // whether the main window was on the screen by then
};

inline bool operator==(const Notice& a, const Notice& b)
{
    return a.kind == b.kind && a.text == b.text && a.windowVisible == b.windowVisible;
}

inline void PrintTo(const Notice& notice, std::ostream* os)
{
    *os << (notice.kind == Notice::Message ? "message " : "error ") << '"' << notice.text.toStdString() << '"'
        << (notice.windowVisible ? " over the window" : " before the window");
}

// Records each box and runs whileShown as if it were up; returns at once, as
// a box would once the user has closed it.
class RecordingNotifier final : public UserNotifier {
public:
    using Hook = std::function<void(const Notice&)>;
    RecordingNotifier(std::vector<Notice>& notices, const QWidget& window, Hook whileShown)
        : m_notices(notices), m_window(window), m_whileShown(std::move(whileShown))
    {}
    void showMessage(const QString& text) override { record(Notice::Message, text); }
    void showError(const QString& failureMessage) override { record(Notice::Error, failureMessage); }

private:
    void record(Notice::Kind kind, const QString& text)
    {
        m_notices.push_back({kind, text, m_window.isVisible()});
        if (m_whileShown) m_whileShown(m_notices.back());
    }

    std::vector<Notice>& m_notices;
    const QWidget& m_window;
    Hook m_whileShown;
};

// The programming frames in bytes, in order, each as "<IO>:<entry>" in hex
// ("14:01"), cut by their length byte; bytes that make no whole frame show
// as "rest".
inline std::vector<std::string> frameList(const Bytes& bytes)
{
    constexpr std::size_t kHead = 9;
    std::vector<std::string> frames;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const bool head = bytes.size() - at >= kHead && bytes[at] == 0x3B && bytes[at + 1] == 0x00 &&
                          bytes[at + 2] == 0x07 && bytes[at + 8] == 0x0D;
        if (!head || bytes.size() - at - kHead < bytes[at + 7]) {
            frames.push_back("rest");
            break;
        }
        char name[8];
        std::snprintf(name, sizeof name, "%02X:%02X", bytes[at + 4], bytes[at + 5]);
        frames.push_back(name);
        at += kHead + bytes[at + 7];
    }
    return frames;
}

// What is written to std::cerr while the object lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : m_saved(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~StandardErrorCapture() { std::cerr.rdbuf(m_saved); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_saved;
};

// Follows the window's programming runs: acts at a point of a run, not at a
// time, so a test sees the same moment however fast the machine is.
class RunFollower final : public RunObserver {
public:
    // Runs what once, as soon as a run has sent the frame of entry
    // entryNumber, before the pause that follows it.
    void afterFrame(int entryNumber, std::function<void()> what)
    {
        m_actions.push_back({entryNumber, std::move(what)});
    }

    void frameSent(int entryNumber, const Bytes& /*frame*/, bool /*onLine*/) override
    {
        for (auto it = m_actions.begin(); it != m_actions.end();) {
            if (it->first != entryNumber) {
                ++it;
                continue;
            }
            const std::function<void()> what = std::move(it->second);
            it = m_actions.erase(it);
            what();
        }
    }

private:
    std::vector<std::pair<int, std::function<void()>>> m_actions;
};

class WindowTest : public ::testing::Test {
protected:
    WindowTest()
    {
        m_environment.environment().port = m_pty.path;
        m_environment.environment().runObserver = &m_run;
    }

    // Builds the window over the environment as it stands then, its boxes
    // recorded in m_notices.
    TForm1& makeWindow()
    {
        m_form = std::make_unique<TForm1>(m_environment);
        m_form->setNotifier(std::make_unique<RecordingNotifier>(m_notices, *m_form, [this](const Notice& notice) {
            if (m_whileBoxShown) m_whileBoxShown(notice);
        }));
        return *m_form;
    }

    // The window after its start-up sequence, as the program has it.
    TForm1& startWindow()
    {
        makeWindow().FormCreate();
        return *m_form;
    }

    template <typename Widget = QWidget>
    Widget* child(const QString& name) const
    {
        auto* widget = m_form->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    DataField* field(int n) const { return child<DataField>(QStringLiteral("edt%1").arg(n)); }
    QComboBox* baudList(int n) const { return child<QComboBox>(QStringLiteral("LEDIP%1").arg(n)); }
    QCheckBox* includeBox(int n) const { return child<QCheckBox>(QStringLiteral("chk%1").arg(n)); }
    StyledButton* button(const QString& name) const { return child<StyledButton>(name); }
    // The IO button captioned with io (1 to 32).
    StyledButton* ioButton(int io) const { return button(QStringLiteral("IO%1").arg(io)); }
    int presetIndex() const { return child<QComboBox>(QStringLiteral("LEDIP17"))->currentIndex(); }
    QString openCloseCaption() const { return button(QStringLiteral("CVBbtn1"))->text(); }
    bool lightLit() const { return child<ConnectionLight>(QStringLiteral("cmld1"))->isLit(); }

    // Makes entry n one that a run sends: data, a baud rate, included.
    void readyEntry(int n, const QString& data) const
    {
        field(n)->setText(data);
        baudList(n)->setCurrentIndex(4);
        includeBox(n)->setChecked(true);
    }

    std::string savePath() const { return static_cast<const FormEnvironment&>(m_environment).presetPath; }

    Pty m_pty;
    RunFollower m_run;
    FormTestEnvironment m_environment;
    std::vector<Notice> m_notices;
    RecordingNotifier::Hook m_whileBoxShown;
    std::unique_ptr<TForm1> m_form;
};

}  // namespace tavrin::testing_support
