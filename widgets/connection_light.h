#pragma once
// The connection light: a round red lamp, bright while lit and dark while not,
// inside a white and grey ring, centred in a fixed 25 × 25 place. It takes no
// input and no focus; whoever owns the link sets it.

#include <QWidget>

class ConnectionLight : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool lit READ isLit WRITE setLit)

public:
    static constexpr int kSide = 25;
    static constexpr int kLampSide = 15;

    explicit ConnectionLight(QWidget* parent = nullptr);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);

    // What a screen reader hears of the light: its accessible name is lit
    // while it is lit and dark while it is not. Its tooltip, when it has one,
    // is its description.
    void setStateNames(const QString& lit, const QString& dark);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void nameState();

    bool m_lit = false;
    QString m_litName;
    QString m_darkName;
};
