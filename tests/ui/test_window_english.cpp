// The window in English, as `tavrin --lang en` shows it: every text of the
// window and of its boxes comes through the translation, none is left in
// Chinese, and at 838 × 480 no caption is cut. Whether a caption is cut is
// read from the control's picture: the pixels its text changes at its own
// width against those at a width where nothing can be cut. Without the
// English translation the window is Chinese again.

#include "core/entry_refusal.h"
#include "ui/window_language.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tavrin::testing_support {
namespace {

bool hasChinese(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x3000) return true;  // CJK, full-width forms included
    return false;
}

// The pixels of widget's picture that its text changes, at width.
int textPixels(QWidget& widget, int width, const std::function<QString()>& text,
               const std::function<void(const QString&)>& setText)
{
    const QSize size = widget.size();
    widget.resize(width, size.height());
    const QString kept = text();
    const QImage with = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    setText({});
    const QImage without = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    setText(kept);
    widget.resize(size);
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) changed += with.pixel(x, y) != without.pixel(x, y);
    return changed;
}

// The text of the controls that show one, with a way to take it away.
struct ShownText {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

ShownText shownText(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return {[=] { return button->text(); }, [=](const QString& t) { button->setText(t); }};
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return {[=] { return group->title(); }, [=](const QString& t) { group->setTitle(t); }};
    if (auto* label = qobject_cast<QLabel*>(widget))
        return {[=] { return label->text(); }, [=](const QString& t) { label->setText(t); }};
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (combo->isEditable())
            return {[=] { return combo->lineEdit()->text(); },
                    [=](const QString& t) { combo->lineEdit()->setText(t); }};
        return {[=] { return combo->currentText(); },
                [=](const QString& t) { combo->setItemText(combo->currentIndex(), t); }};
    }
    return {};
}

class EnglishWindow : public WindowTest {
protected:
    void SetUp() override { ASSERT_TRUE(useWindowLanguage(WindowLanguage::English)); }
    void TearDown() override { useWindowLanguage(WindowLanguage::Chinese); }

    TForm1& showWindow()
    {
        startWindow().show();
        m_form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        return *m_form;
    }

    // Reads each caption of widgets from its picture: none may be cut.
    // Returns how many captions it read.
    int expectNoCaptionCut(const std::vector<QWidget*>& widgets) const;
};

TEST_F(EnglishWindow, EveryTextOfTheWindowIsEnglish)
{
    showWindow();
    EXPECT_FALSE(hasChinese(m_form->windowTitle())) << m_form->windowTitle().toStdString();
    for (QWidget* widget : m_form->findChildren<QWidget*>()) {
        const std::string name = widget->objectName().toStdString();
        if (const ShownText text = shownText(widget); text.get) {
            EXPECT_FALSE(hasChinese(text.get())) << name << ": " << text.get().toStdString();
        }
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                EXPECT_FALSE(hasChinese(combo->itemText(i))) << name << ": " << combo->itemText(i).toStdString();
        }
        EXPECT_FALSE(hasChinese(widget->accessibleName())) << name << ": " << widget->accessibleName().toStdString();
    }
    EXPECT_EQ(child<QComboBox>(QStringLiteral("LEDIP17"))->currentIndex(), -1);
    // The open/close button's caption follows the link in English too.
    button(QStringLiteral("CVBbtn1"))->click();
    EXPECT_FALSE(hasChinese(openCloseCaption()));
    button(QStringLiteral("CVBbtn1"))->click();
    EXPECT_FALSE(hasChinese(openCloseCaption()));
}

// Each visible text as the window opens, with the baud list's prompt in row 1
// and the preset selector's own text; then the selector's prompt entry.
TEST_F(EnglishWindow, NoCaptionIsCutAt838By480)
{
    showWindow();
    baudList(1)->setCurrentIndex(0);
    m_form->grab().save(QStringLiteral(TAVRIN_ACTUAL_DIR "/window-english.png"));
    std::vector<QWidget*> widgets;
    for (QWidget* widget : m_form->findChildren<QWidget*>())
        if (widget->isVisible()) widgets.push_back(widget);
    auto* presets = child<QComboBox>(QStringLiteral("LEDIP17"));
    EXPECT_GT(expectNoCaptionCut(widgets), 16 * 3);
    presets->setCurrentIndex(0);
    EXPECT_EQ(expectNoCaptionCut({presets}), 1);
}

int EnglishWindow::expectNoCaptionCut(const std::vector<QWidget*>& widgets) const
{
    int checked = 0;
    for (QWidget* widget : widgets) {
        const ShownText text = shownText(widget);
        if (!text.get || text.get().isEmpty()) continue;
        ++checked;
        const std::string what = widget->objectName().toStdString() + " \"" + text.get().toStdString() + "\"";
        if (qobject_cast<QLabel*>(widget)) {
            // A label takes the size of its text; it must not run into its neighbours.
            for (QWidget* sibling : widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (sibling != widget && sibling->isVisible()) {
                    EXPECT_FALSE(widget->geometry().intersects(sibling->geometry()))
                        << what << " runs into " << sibling->objectName().toStdString();
                }
            }
            continue;
        }
        EXPECT_EQ(textPixels(*widget, widget->width(), text.get, text.set),
                  textPixels(*widget, widget->width() + 400, text.get, text.set))
            << what << " is cut";
    }
    return checked;
}

TEST_F(EnglishWindow, BoxesSayTheirMessagesInEnglish)
{
    m_environment.environment().port = "/nonexistent/tavrin/ttyS0";
    startWindow();
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_FALSE(hasChinese(m_notices[0].text)) << m_notices[0].text.toStdString();
    EXPECT_FALSE(m_notices[0].text.isEmpty());

    // A refused entry's message, for each way an entry is refused.
    m_notices.clear();
    m_environment.environment().port = m_pty.path;
    startWindow();
    readyEntry(1, QStringLiteral("AA"));
    baudList(1)->setCurrentIndex(0);
    ioButton(1)->click();
    readyEntry(1, QStringLiteral("AA"));
    field(1)->setText(QString(QStringLiteral("AA ")).repeated(300));
    ioButton(1)->click();
    ASSERT_EQ(m_notices.size(), 2u);
    for (const Notice& notice : m_notices) EXPECT_FALSE(hasChinese(notice.text)) << notice.text.toStdString();
    EXPECT_TRUE(m_notices[1].text.contains(QStringLiteral("1"))) << "names the entry";
}

TEST(ChineseWindow, WithoutTheTranslationEveryTextIsTheSystemsOwn)
{
    // The refusals read as the run words them.
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        for (const std::string& message : {MalformedEntryMessage(n), tooLongEntryMessage(n)})
            EXPECT_EQ(shownMessage(message), QString::fromStdString(message));
    }
    EXPECT_EQ(shownMessage(kEmptyEntryMessage), u8(kEmptyEntryMessage));
    EXPECT_EQ(shownMessage("Unable to open com port (Error: 2)"), "Unable to open com port (Error: 2)");

    ASSERT_TRUE(useWindowLanguage(WindowLanguage::English));
    ASSERT_TRUE(useWindowLanguage(WindowLanguage::Chinese));
    FormTestEnvironment environment;
    TForm1 form(environment);
    EXPECT_EQ(form.windowTitle(), u8("新版本Tavrin控制器设置软件"));
    EXPECT_EQ(form.findChild<QAbstractButton*>(QStringLiteral("IO33"))->text(), u8("保存"));
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("LEDIP1"))->itemText(0), u8("请选择波特率选择"));
}

}  // namespace
}  // namespace tavrin::testing_support
