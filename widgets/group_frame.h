#pragma once
// A captioned group frame in the desktop's classic form: an etched frame whose
// top edge runs through the middle of the caption, the caption standing in a
// gap of the edge 8 pixels from the left. Its children are placed by hand
// from its top-left corner; the area below the caption, 15 pixels down, is
// theirs.

#include <QGroupBox>

class GroupFrame : public QGroupBox {
    Q_OBJECT

public:
    explicit GroupFrame(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
