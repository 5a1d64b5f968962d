/*
 * Paints a QGroupBox itself rather than through the style: two rectangles offset by one pixel, in
 * the palette's light and dark colours, make the etched edge, and the title is then drawn over a
 * window-coloured patch that cuts the gap in the top line.
 */
#include "widgets/group_frame.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kCaptionIndent = 8;
constexpr int kCaptionPadding = 2;

}  // namespace

GroupFrame::GroupFrame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void GroupFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // Half the font height puts the top edge through the caption's middle: a 16-pixel font gives y
    // 8.
    const int edgeY = metrics.height() / 2;

    // Etched: a shadow line with a light line just inside and below it.
    const QRect frame(0, edgeY, width() - 1, height() - edgeY - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    const QRect caption(kCaptionIndent, 0, metrics.horizontalAdvance(title()) + 2 * kCaptionPadding, metrics.height());
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter, title());
}
