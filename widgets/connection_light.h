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

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_lit = false;
};
