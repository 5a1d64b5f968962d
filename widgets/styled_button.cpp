/*
 * Paints StyledButton in one of three looks from pixel fills, tracks hover from enter and leave
 * events, and clicks on Enter. paintEvent first runs the look's painter, then draws the caption
 * and, with focus, the dotted rectangle, so both always sit above the face. The helpers above the
 * class draw one-pixel frames, dotted outlines and 32-band blends, and faceColour falls back to
 * the palette when no face colour is set.
 */
#include "widgets/styled_button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPoint>
#include <QVector>

namespace {

constexpr int kBlendBands = 32;
const QColor kDarkGrey(64, 64, 64);

// Edges are filled pixel rows rather than stroked lines, so that every edge
// lands on exactly the pixels it names whatever the painter's pen rules.
void drawFrame(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    // The top and left rows stop one pixel short, so the bottom-right colour owns three corners:
    // in a 10 × 4 rect the top row covers x 0 to 8 and the right column x 9.
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

// The desktop's focus rectangle: every other pixel along the edge.
void drawDottedRect(QPainter& painter, const QRect& r, const QColor& colour)
{
    QVector<QPoint> dots;
    // Dots step by 2 from the left and top edges, so a 5-wide rect gets dots at x 0, 2 and 4 on
    // its top and bottom rows.
    for (int x = r.left(); x <= r.right(); x += 2) dots << QPoint(x, r.top()) << QPoint(x, r.bottom());
    for (int y = r.top(); y <= r.bottom(); y += 2) dots << QPoint(r.left(), y) << QPoint(r.right(), y);
    painter.setPen(QPen(colour, 1));
    painter.drawPoints(dots.constData(), static_cast<int>(dots.size()));
}

QColor mix(const QColor& from, const QColor& to, int step, int steps)
{
    // Integer division truncates: from 0 to 255 at step 15 of 31 gives 123; step 0 gives exactly
    // from and step equal to steps exactly to.
    const auto channel = [&](int a, int b) { return a + (b - a) * step / steps; };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// Each pixel row takes the colour of the band it falls in, so the first row is
// exactly `from` and the blend keeps its 32 steps on buttons shorter than 32.
void paintBands(QPainter& painter, const QRect& area, const QColor& from, const QColor& to)
{
    for (int row = 0; row < area.height(); ++row) {
        // Bands run 0 to 31 down the area and mix divides by 31, so on a 64-row area row r takes
        // band r / 2 and the last row is exactly `to`. An area of height 0 paints nothing, so
        // nothing is divided by zero.
        const int band = row * kBlendBands / area.height();
        painter.fillRect(QRect(area.left(), area.top() + row, area.width(), 1), mix(from, to, band, kBlendBands - 1));
    }
}

QColor orFallback(const QColor& colour, const QColor& fallback) { return colour.isValid() ? colour : fallback; }

}  // namespace

StyledButton::StyledButton(Look look, const ButtonColours& colours, const QString& caption, QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_colours(colours)
{
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
}

QSize StyledButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The caption's width plus 8 pixels on each side, and its height plus 5 above and below.
    return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 10};
}

QColor StyledButton::faceColour() const { return orFallback(m_colours.face, palette().color(QPalette::Button)); }

void StyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    switch (m_look) {
    case Look::Plain: paintPlain(painter); break;
    case Look::Flat: paintFlat(painter); break;
    case Look::Modern: paintModern(painter); break;
    }
    paintCaption(painter);
    if (hasFocus()) {
        // Plain has a black focus frame and a two-pixel bevel, so its dots sit further in.
        const int inset = m_look == Look::Plain ? 4 : 2;
        drawDottedRect(painter, rect().adjusted(inset, inset, -inset, -inset), palette().color(QPalette::WindowText));
    }
}

void StyledButton::paintPlain(QPainter& painter) const
{
    QRect r = rect();
    // The black focus frame takes the outermost pixels and shrinks everything else by one.
    if (hasFocus()) {
        drawFrame(painter, r, Qt::black, Qt::black);
        r.adjust(1, 1, -1, -1);
    }
    painter.fillRect(r, faceColour());
    // Pressed: dark grey outside and shadow inside with no light edge, so the button looks sunken.
    if (isDown()) {
        drawFrame(painter, r, kDarkGrey, kDarkGrey);
        drawFrame(painter, r.adjusted(1, 1, -1, -1), m_colours.shadow, m_colours.shadow);
        return;
    }
    // Raised: light top and left, dark grey bottom and right, then a second shadow line one pixel
    // inside, on the bottom and right only.
    drawFrame(painter, r, m_colours.light, kDarkGrey);
    const QRect inner = r.adjusted(1, 1, -1, -1);
    painter.fillRect(QRect(inner.left(), inner.bottom(), inner.width(), 1), m_colours.shadow);
    painter.fillRect(QRect(inner.right(), inner.top(), 1, inner.height()), m_colours.shadow);
}

void StyledButton::paintFlat(QPainter& painter) const
{
    const QColor face = faceColour();
    // Pressed wins over hover; the pressed frame swaps light and shadow so the face looks pushed
    // in.
    if (isDown()) {
        painter.fillRect(rect(), orFallback(m_colours.pressedFace, face));
        drawFrame(painter, rect(), m_colours.shadow, m_colours.light);
    } else if (m_hovered) {
        painter.fillRect(rect(), orFallback(m_colours.hoverFace, face));
        drawFrame(painter, rect(), m_colours.light, m_colours.shadow);
    } else {
        painter.fillRect(rect(), face);
        drawFrame(painter, rect(), m_colours.shadow, m_colours.shadow);
    }
}

void StyledButton::paintModern(QPainter& painter) const
{
    const QColor face = faceColour();
    const QRect blend = rect().adjusted(2, 2, -2, -2);
    const int quarter = blend.height() / 4;
    // The 2-pixel margin keeps the blend inside the outlines; for a 24-pixel button the blend is
    // 20 rows, and the top 5 go from light to face while the other 15 go back to light.
    paintBands(painter, QRect(blend.left(), blend.top(), blend.width(), quarter), m_colours.light, face);
    paintBands(painter, QRect(blend.left(), blend.top() + quarter, blend.width(), blend.height() - quarter), face,
               m_colours.light);

    // Corners 6 pixels across; nothing is painted outside them, so the parent's
    // background shows there.
    painter.setBrush(Qt::NoBrush);
    // The inner outline takes the face colour while up and shadow while down; the outer outline is
    // always shadow.
    painter.setPen(QPen(isDown() ? m_colours.shadow : face, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
    painter.setPen(QPen(m_colours.shadow, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

void StyledButton::paintCaption(QPainter& painter) const
{
    QFont captionFont = font();
    // The widget's font may be bold, but the caption is always drawn plain.
    captionFont.setBold(false);
    painter.setFont(captionFont);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = isDown() ? rect().translated(1, 1) : rect();
    painter.drawText(area, Qt::AlignCenter, text());
}

void StyledButton::setHovered(bool hovered)
{
    // An unchanged state schedules no repaint.
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

void StyledButton::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent* event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void StyledButton::keyPressEvent(QKeyEvent* event)
{
    // Enter clicks the focused button at once, as Space does on its release;
    // QAbstractButton leaves Enter to dialogs' default buttons.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        // The isAutoRepeat test makes a held Enter click only once.
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
