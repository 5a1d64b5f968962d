#pragma once
// A push button that draws itself in one of three looks, with colours of its
// own instead of the style's. The caption is centred in the widget's font,
// never bold, and moves 1 pixel right and down while the button is held
// down; while it has the focus a dotted rectangle is drawn inside its edge.
// It takes the focus on a mouse press and is clicked on a release over it,
// or by Enter or Space while it has the focus.

#include <QAbstractButton>
#include <QColor>
#include <QString>

// An invalid face follows the palette's button colour, so that it keeps to the
// desktop's colour scheme; an invalid hover or pressed face means the face.
struct ButtonColours {
    QColor face;
    QColor light;
    QColor shadow;
    QColor hoverFace;
    QColor pressedFace;
};

class StyledButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Look {
        Plain,   // raised push button with light, shadow and dark grey edges
        Flat,    // flat face in a one-pixel outline; hover and pressed faces
        Modern,  // rounded outline around two 32-band blends; colours never change
    };
    Q_ENUM(Look)

    StyledButton(Look look, const ButtonColours& colours, const QString& caption, QWidget* parent = nullptr);

    Look look() const { return m_look; }

    // The text that tells the buttons of one family apart (the IO buttons'
    // hex IO number). It is data, never shown as a tooltip.
    QString hint() const { return m_hint; }
    void setHint(const QString& hint) { m_hint = hint; }

    // True while the pointer is over the button.
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovered(bool hovered);
    QColor faceColour() const;
    void paintPlain(QPainter& painter) const;
    void paintFlat(QPainter& painter) const;
    void paintModern(QPainter& painter) const;
    void paintCaption(QPainter& painter) const;

    Look m_look;
    ButtonColours m_colours;
    QString m_hint;
    bool m_hovered = false;
};
