/*
 * Renders a GroupFrame under a parent with a fixed 12-pixel font and samples single pixels to
 * check its etched border: a dark line with a light line just below it or to its right, drawn at
 * half the font height across the top and broken where the caption sits, eight pixels in. Above
 * the edge only the background shows.
 */
#include "widgets/group_frame.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(GroupFrame, EtchedEdgeRunsThroughTheCaptionWhichStandsEightPixelsIn)
{
    QWidget panel;
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    panel.setFont(font);
    auto* frame = new GroupFrame(QString::fromUtf8("串口设置"), &panel);
    frame->setGeometry(0, 0, 200, 49);
    const QImage image = frame->grab().toImage();
    const QRgb dark = frame->palette().color(QPalette::Dark).rgb();
    const QRgb light = frame->palette().color(QPalette::Light).rgb();
    const QRgb background = frame->palette().color(QPalette::Window).rgb();
    // edgeY centres the top edge on the caption's height. captionEnd adds the 8-pixel indent and a
    // 4-pixel gap after the text, so captionEnd + 4 lies safely back on the edge.
    const int edgeY = QFontMetrics(frame->font()).height() / 2;
    const int captionEnd = 8 + QFontMetrics(frame->font()).horizontalAdvance(frame->title()) + 4;

    EXPECT_EQ(image.pixel(4, edgeY), dark);
    EXPECT_EQ(image.pixel(4, edgeY + 1), light);
    EXPECT_EQ(image.pixel(captionEnd + 4, edgeY), dark);
    EXPECT_EQ(image.pixel(9, edgeY), background);  // the gap before the caption's first character
    EXPECT_EQ(image.pixel(0, 30), dark);
    EXPECT_EQ(image.pixel(1, 30), light);
    EXPECT_EQ(image.pixel(198, 30), dark);
    EXPECT_EQ(image.pixel(199, 30), light);
    EXPECT_EQ(image.pixel(100, 47), dark);
    EXPECT_EQ(image.pixel(100, 48), light);
    EXPECT_EQ(image.pixel(100, edgeY - 2), background);  // nothing above the edge but the caption
}

}  // namespace
