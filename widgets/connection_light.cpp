#include "widgets/connection_light.h"

#include <QPainter>

namespace {

const QColor kLitRed(255, 0, 0);
const QColor kDarkRed(128, 0, 0);
const QColor kRingShade(128, 128, 128);
const QColor kRingLight(255, 255, 255);

}  // namespace

ConnectionLight::ConnectionLight(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::NoFocus);
}

void ConnectionLight::setLit(bool lit)
{
    if (m_lit == lit) return;
    m_lit = lit;
    nameState();
    update();
}

void ConnectionLight::setStateNames(const QString& lit, const QString& dark)
{
    m_litName = lit;
    m_darkName = dark;
    nameState();
}

void ConnectionLight::nameState() { setAccessibleName(m_lit ? m_litName : m_darkName); }

void ConnectionLight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The ring is shaded as a lamp set into the panel: grey where the light
    // falls from the top left, white towards the bottom right.
    const QRectF lamp((width() - kLampSide) / 2.0, (height() - kLampSide) / 2.0, kLampSide, kLampSide);
    painter.setBrush(kRingLight);
    painter.drawEllipse(lamp);
    painter.setBrush(kRingShade);
    painter.drawPie(lamp, 45 * 16, 180 * 16);

    painter.setBrush(m_lit ? kLitRed : kDarkRed);
    painter.drawEllipse(lamp.adjusted(2, 2, -2, -2));
}
