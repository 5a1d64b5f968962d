/*
 * Pixel and behaviour tests for StyledButton in its Plain, Flat and Modern looks. The fixture
 * builds a shown, active host window holding one button and a focusable neighbour, moves the focus
 * to the neighbour and hands the button back. Tests grab the button's image and compare single
 * pixels with colours from the ButtonColours tables, or drive hover, press, focus, the mouse and
 * keys and count clicked signals.
 */
#include "widgets/styled_button.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Look = StyledButton::Look;

// The outermost bottom and right edge of the Plain look is this fixed grey; it is none of the
// ButtonColours entries.
const QColor kDarkGrey(64, 64, 64);

// As these tests use the five slots: the Modern face line, the light edge, the shadow edge, the
// Flat face under the pointer and the Flat face while pressed. QColor() fills the slots that go
// unchecked here.
const ButtonColours kPlainColours{QColor(), QColor(255, 255, 255), QColor(128, 128, 128), QColor(), QColor()};
const ButtonColours kFlatColours{QColor(), QColor(0x84, 0x92, 0xB5), QColor(0x84, 0x92, 0xB5), QColor(0xD6, 0xD3, 0xDE),
                                 QColor(0x84, 0x92, 0xB5)};
// Distinct light and shadow, so raised and sunk edges can be told apart.
const ButtonColours kTwoToneFlatColours{QColor(), QColor(255, 255, 255), QColor(0, 0, 128), QColor(0xD6, 0xD3, 0xDE),
                                        QColor(0x84, 0x92, 0xB5)};
const ButtonColours kModernColours{QColor(0x94, 0xCE, 0xEC), QColor(0xD4, 0xE6, 0xFC), QColor(0, 0, 0), QColor(),
                                   QColor()};

// Masks off alpha so pixels compare with plain 0xRRGGBB values whatever the image format.
QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }
QRgb rgbOf(const QColor& colour) { return colour.rgb() & 0xFFFFFFu; }

// A shown and active window holding one button, so that focus, hover and
// clicks behave as in the program.
class StyledButtonTest : public ::testing::Test {
protected:
    // Each call builds a fresh 200x100 host, and reassigning m_host deletes the previous host
    // along with its button, so loops over the looks may call make again and again.
    StyledButton* make(Look look, const ButtonColours& colours, const QString& caption = "1", QSize size = {50, 25})
    {
        m_host = std::make_unique<QWidget>();
        m_host->resize(200, 100);
        auto* button = new StyledButton(look, colours, caption, m_host.get());
        button->setGeometry(20, 20, size.width(), size.height());
        auto* other = new QWidget(m_host.get());  // somewhere else for the focus and the pointer to go
        other->setGeometry(120, 20, 40, 40);
        other->setFocusPolicy(Qt::StrongFocus);
        m_other = other;
        m_host->show();
        m_host->activateWindow();
        // EXPECT and not ASSERT, because gtest's ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_host.get()));
        // The window gives the button the focus as it opens; tests that want
        // it give it back.
        m_other->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_other->hasFocus(); }));
        return button;
    }

    // grab paints the button into an image at once, so a changed state shows without waiting for a
    // repaint.
    QImage image(StyledButton* button) const { return button->grab().toImage(); }

    std::unique_ptr<QWidget> m_host;
    QWidget* m_other = nullptr;
};

TEST_F(StyledButtonTest, FlatFaceAndEdgesFollowThePointerAndThePress)
{
    StyledButton* button = make(Look::Flat, kTwoToneFlatColours);
    const int right = button->width() - 1;
    const int bottom = button->height() - 1;
    const QRgb buttonFace = rgbOf(button->palette().color(QPalette::Button));
    const QPoint face(3, 12);  // inside the edges, clear of the caption

    // The face at one point, then the top, left, bottom and right edges.
    const auto expectLook = [&](const QImage& shown, QRgb faceColour, QRgb topLeft, QRgb bottomRight) {
        EXPECT_EQ(rgbAt(shown, face.x(), face.y()), faceColour);
        EXPECT_EQ(rgbAt(shown, 5, 0), topLeft);
        EXPECT_EQ(rgbAt(shown, 0, 5), topLeft);
        EXPECT_EQ(rgbAt(shown, 5, bottom), bottomRight);
        EXPECT_EQ(rgbAt(shown, right, 5), bottomRight);
    };

    QImage plain = image(button);
    {
        SCOPED_TRACE("flat");
        // Unhovered Flat draws both edges in the shadow colour, navy here, on the palette's Button
        // face and not on any table colour.
        expectLook(plain, buttonFace, 0x000080u, 0x000080u);
    }

    QTest::mouseMove(button, QPoint(25, 12));
    // Hover comes from enter events, so the test waits until the button reports it before
    // grabbing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isHovered(); }));
    {
        SCOPED_TRACE("raised under the pointer");
        expectLook(image(button), 0xD6D3DEu, 0xFFFFFFu, 0x000080u);
    }

    // setDown alone gives the sunk look: the edges swap, shadow above and left and light below and
    // right, and the face takes the pressed colour.
    button->setDown(true);
    {
        SCOPED_TRACE("sunk while pressed");
        expectLook(image(button), 0x8492B5u, 0x000080u, 0xFFFFFFu);
    }

    button->setDown(false);
    QTest::mouseMove(m_other, QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isHovered(); }));
    // Once the press is over and the pointer has left, the image must match the first one pixel
    // for pixel.
    EXPECT_EQ(image(button), plain);
}

TEST_F(StyledButtonTest, PlainLookIsRaisedAndShowsItsFocusAndItsPressedOutline)
{
    StyledButton* button = make(Look::Plain, kPlainColours, "Open", {75, 25});
    const int right = button->width() - 1;
    const int bottom = button->height() - 1;
    const QRgb buttonFace = rgbOf(button->palette().color(QPalette::Button));
    QImage raised = image(button);
    EXPECT_EQ(rgbAt(raised, 5, 0), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(raised, 0, 5), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(raised, 5, bottom), rgbOf(kDarkGrey));
    EXPECT_EQ(rgbAt(raised, right, 5), rgbOf(kDarkGrey));
    // Plain has two shadow rings on the bottom and right: the fixed dark grey outside and the
    // table's grey just inside it.
    EXPECT_EQ(rgbAt(raised, 5, bottom - 1), 0x808080u);
    EXPECT_EQ(rgbAt(raised, right - 1, 5), 0x808080u);
    EXPECT_EQ(rgbAt(raised, 3, 3), buttonFace);

    button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
    QImage focused = image(button);
    // Focus draws a black outer rectangle, which pushes the white highlight in to row 1.
    EXPECT_EQ(rgbAt(focused, 5, 0), 0x000000u);
    EXPECT_EQ(rgbAt(focused, 5, bottom), 0x000000u);
    EXPECT_EQ(rgbAt(focused, 5, 1), 0xFFFFFFu);

    button->setDown(true);
    QImage pressed = image(button);
    // Pressed while focused, the dark grey and grey rings move to the top and left, inside the
    // black outline.
    EXPECT_EQ(rgbAt(pressed, 5, 1), rgbOf(kDarkGrey));
    EXPECT_EQ(rgbAt(pressed, 1, 5), rgbOf(kDarkGrey));
    EXPECT_EQ(rgbAt(pressed, 5, 2), 0x808080u);
    EXPECT_EQ(rgbAt(pressed, 2, 5), 0x808080u);
}

TEST_F(StyledButtonTest, ModernLookBlendsLightFaceLightInsideARoundedOutline)
{
    StyledButton* button = make(Look::Modern, kModernColours, "Save", {75, 25});
    const QImage look = image(button);
    const int x = 4;                           // clear of the caption
    EXPECT_EQ(rgbAt(look, 30, 0), 0x000000u);  // outline in the shadow colour
    EXPECT_EQ(rgbAt(look, 30, 24), 0x000000u);
    EXPECT_EQ(rgbAt(look, x, 1), 0x94CEECu);           // face line inside it
    EXPECT_EQ(rgbAt(look, x, 2), 0xD4E6FCu);           // blend starts light
    // At x = 4, row 1 is the face line and row 2 starts light. The blend reaches the face colour
    // at 2 + 21/4 = 7, a quarter of the 21 rows from 2 to 22.
    EXPECT_EQ(rgbAt(look, x, 2 + 21 / 4), 0x94CEECu);  // face at a quarter of the height
    // Outside the rounded corner the parent's background shows.
    EXPECT_EQ(rgbAt(look, 0, 0), rgbOf(m_host->palette().color(QPalette::Window)));

    // Light again at the bottom, within the last of the 32 steps.
    const QColor bottom = look.pixelColor(x, 22);
    // The blend is painted in 32 steps, so row 22 may stop a step short of the light colour; hence
    // the tolerance of 3 per channel.
    EXPECT_NEAR(bottom.red(), 0xD4, 3);
    EXPECT_NEAR(bottom.green(), 0xE6, 3);
    EXPECT_NEAR(bottom.blue(), 0xFC, 3);
}

TEST_F(StyledButtonTest, ModernColoursStayUnderThePointerAndOnlyTheInnerLineDarkensWhenPressed)
{
    StyledButton* button = make(Look::Modern, kModernColours, "Save", {75, 25});
    const QImage before = image(button);

    QTest::mouseMove(button, QPoint(30, 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isHovered(); }));
    EXPECT_EQ(image(button), before);

    button->setDown(true);
    const QImage pressed = image(button);
    EXPECT_EQ(rgbAt(pressed, 4, 1), 0x000000u);
    // Hover leaves Modern unchanged. Pressing turns only the face line at row 1 black; rows 2 to
    // 22 keep their blend.
    for (int y = 2; y < 23; ++y) EXPECT_EQ(rgbAt(pressed, 4, y), rgbAt(before, 4, y)) << y;
}

// The bounding box of the caption's dark pixels, inside the edges.
QRect captionBox(const QImage& image)
{
    // Scans inside a 3-pixel margin to skip the edges and joins every pixel whose grey level is
    // under 96. An image without such pixels gives an empty rectangle.
    QRect box;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            if (qGray(image.pixel(x, y)) < 96) box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(StyledButtonTest, CaptionMovesOnePixelRightAndDownWhileHeldDown)
{
    for (Look look : {Look::Plain, Look::Flat, Look::Modern}) {
        // Flat borrows the Plain colours here; only the caption's box is compared, so the edge
        // colours do not matter.
        StyledButton* button = make(look, look == Look::Modern ? kModernColours : kPlainColours, "88", {75, 25});
        const QRect up = captionBox(image(button));
        button->setDown(true);
        const QRect down = captionBox(image(button));
        // The caption must be found, or the comparison would check nothing.
        ASSERT_FALSE(up.isEmpty()) << static_cast<int>(look);
        EXPECT_EQ(down, up.translated(1, 1)) << static_cast<int>(look);
    }
}

TEST_F(StyledButtonTest, DottedFocusRectangleStandsFourPixelsInsidePlainAndTwoInsideTheOthers)
{
    struct Case {
        Look look;
        int inset;
    };
    // The caption is empty, so only the dotted rectangle is text-coloured. Dots fall on every
    // other pixel, so i and i+2 carry the colour and i+1 does not, along the top and down the left
    // side.
    for (const Case& c : {Case{Look::Plain, 4}, Case{Look::Flat, 2}, Case{Look::Modern, 2}}) {
        StyledButton* button = make(c.look, c.look == Look::Modern ? kModernColours : kPlainColours, "", {75, 25});
        button->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
        const QImage focused = image(button);
        const QRgb text = rgbOf(button->palette().color(QPalette::WindowText));
        const int i = c.inset;
        EXPECT_EQ(rgbAt(focused, i, i), text) << static_cast<int>(c.look);
        EXPECT_EQ(rgbAt(focused, i + 2, i), text) << static_cast<int>(c.look);
        EXPECT_NE(rgbAt(focused, i + 1, i), text) << static_cast<int>(c.look);
        EXPECT_EQ(rgbAt(focused, i, i + 2), text) << static_cast<int>(c.look);
        EXPECT_NE(rgbAt(focused, i + 1, i + 1), text) << static_cast<int>(c.look);
    }
}

TEST_F(StyledButtonTest, MousePressTakesTheFocusAndOnlyAReleaseOverTheButtonClicks)
{
    StyledButton* button = make(Look::Flat, kFlatColours);
    // A press gives focus and the down state but no click. A press dragged to (90, 40), outside
    // the 50x25 button, and released there adds none.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    ASSERT_FALSE(button->hasFocus());

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(25, 12));
    EXPECT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->isDown());
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(25, 12));
    EXPECT_EQ(clicks.count(), 1);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(25, 12));
    QTest::mouseMove(button, QPoint(90, 40));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(90, 40));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(StyledButtonTest, EnterReturnAndSpaceClickTheFocusedButton)
{
    StyledButton* button = make(Look::Flat, kFlatColours);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));

    int expected = 0;
    // Return, Enter and Space each add exactly one click; A adds none.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(button, key);
        EXPECT_EQ(clicks.count(), ++expected) << key;
    }
    QTest::keyClick(button, Qt::Key_A);
    EXPECT_EQ(clicks.count(), expected);
}

TEST_F(StyledButtonTest, CaptionIsNeverBold)
{
    StyledButton* button = make(Look::Flat, kFlatColours, "88", {75, 25});
    const QRect regular = captionBox(image(button));
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    // A bold font must leave the caption's box unchanged, so the caption is drawn in regular
    // weight whatever font the button is given.
    EXPECT_EQ(captionBox(image(button)), regular);
}

}  // namespace
