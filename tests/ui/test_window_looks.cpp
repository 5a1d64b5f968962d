// The window's looks under two themes. Under the default theme the Chinese
// window is pixel for pixel the picture kept beside this test (golden/), as
// it opens and with its rows filled, an IO button under the pointer and
// another held down. Under a dark palette every caption on a fixed face (the
// Save and Read buttons, an IO button under the pointer or held down)
// stands out from its face by at least 4.5:1, measured on the button's own
// picture: the caption's pixels against the same pixels without it.
//
// The pictures are made with the window's font, WenQuanYi Micro Hei, which
// `make test` installs; without it the comparison is skipped.
// TAVRIN_UPDATE_GOLDEN=1 writes the pictures anew instead of comparing.

#include "form_test_environment.h"
#include "ui/main_window.h"
#include "widgets/styled_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

const QString kGoldenFolder = QStringLiteral(TAVRIN_GOLDEN_DIR);
const QString kActualFolder = QStringLiteral(TAVRIN_ACTUAL_DIR);

bool updatingGolden() { return qEnvironmentVariable("TAVRIN_UPDATE_GOLDEN") == QLatin1String("1"); }

// WCAG 2's relative luminance and contrast ratio.
double luminance(QRgb rgb)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a button's caption with its face: among the pixels that the
// caption changes, the one that stands out most (an antialiased edge stands
// out less than the stroke's core), against the same pixel drawn without it.
double captionContrast(StyledButton& button)
{
    const QImage captioned = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString caption = button.text();
    button.setText({});
    const QImage bare = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    button.setText(caption);
    double strongest = 1.0;
    for (int y = 0; y < captioned.height(); ++y)
        for (int x = 0; x < captioned.width(); ++x)
            if (captioned.pixel(x, y) != bare.pixel(x, y))
                strongest = std::max(strongest, contrast(captioned.pixel(x, y), bare.pixel(x, y)));
    return strongest;
}

class WindowLooks : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setPalette(m_paletteBefore); }

    TForm1& showWindow()
    {
        m_form = std::make_unique<TForm1>(m_environment);
        m_form->show();
        m_form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        return *m_form;
    }

    StyledButton* button(const QString& name) const { return m_form->findChild<StyledButton*>(name); }

    void fillRows() const
    {
        for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
            m_form->findChild<QLineEdit*>(QStringLiteral("edt%1").arg(n))
                ->setText(QString::fromStdString(tavrin::EntryTable::DefaultDataText(n)));
            m_form->findChild<QComboBox*>(QStringLiteral("LEDIP%1").arg(n))->setCurrentIndex(n % 8);
            m_form->findChild<QCheckBox*>(QStringLiteral("chk%1").arg(n))->setChecked(n % 3 == 0);
        }
    }

    void hover(StyledButton* io) const
    {
        QTest::mouseMove(io, QPoint(20, 10));
        EXPECT_TRUE(QTest::qWaitFor([&] { return io->isHovered(); }));
    }

    // Compares the window's picture with golden/<name>.png, or writes it there.
    void expectPicture(const QString& name) const
    {
        const QImage actual = m_form->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString golden = kGoldenFolder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (updatingGolden()) {
            EXPECT_TRUE(actual.save(golden)) << golden.toStdString();
            return;
        }
        const QImage expected = QImage(golden).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull()) << golden.toStdString();
        ASSERT_EQ(actual.size(), expected.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < actual.height(); ++y)
            for (int x = 0; x < actual.width(); ++x)
                if (actual.pixel(x, y) != expected.pixel(x, y) && differing++ == 0) first = {x, y};
        if (differing != 0) {
            const QString kept = kActualFolder + QLatin1Char('/') + name + QStringLiteral("-actual.png");
            actual.save(kept);
            ADD_FAILURE() << name.toStdString() << ": " << differing << " pixels differ, the first at (" << first.x()
                          << ", " << first.y() << "); the picture is in " << kept.toStdString();
        }
    }

    FormTestEnvironment m_environment;
    std::unique_ptr<TForm1> m_form;
    QPalette m_paletteBefore = QApplication::palette();
};

TEST_F(WindowLooks, ChineseWindowUnderTheDefaultThemeIsPixelForPixelAsItWas)
{
    if (QFontInfo(TForm1::windowFont()).family() != QStringLiteral("WenQuanYi Micro Hei"))
        GTEST_SKIP() << "the window's font is not installed";
    showWindow();
    expectPicture(QStringLiteral("window-opening"));

    fillRows();
    hover(button(QStringLiteral("IO12")));
    button(QStringLiteral("IO5"))->setDown(true);
    button(QStringLiteral("IO33"))->setFocus();
    expectPicture(QStringLiteral("window-filled"));
}

TEST_F(WindowLooks, CaptionsOnFixedFacesStandOutUnderADarkPalette)
{
    QPalette dark;
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base, QPalette::AlternateBase})
        dark.setColor(role, QColor(0x35, 0x35, 0x35));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::BrightText})
        dark.setColor(role, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    showWindow();

    StyledButton* hovered = button(QStringLiteral("IO12"));
    hover(hovered);
    StyledButton* pressed = button(QStringLiteral("IO5"));
    pressed->setDown(true);
    struct Case {
        const char* what;
        StyledButton* button;
    } cases[] = {
        {"Save", button(QStringLiteral("IO33"))},
        {"Read", button(QStringLiteral("IO34"))},
        {"IO button under the pointer", hovered},
        {"IO button held down", pressed},
    };
    for (const Case& c : cases) EXPECT_GE(captionContrast(*c.button), 4.5) << c.what;

    // A caption on the desktop's own face follows the desktop's text colour.
    EXPECT_GE(captionContrast(*button(QStringLiteral("IO20"))), 4.5) << "IO button at rest";
    EXPECT_GE(captionContrast(*button(QStringLiteral("CVBbtn1"))), 4.5) << "open/close button";
}

}  // namespace
