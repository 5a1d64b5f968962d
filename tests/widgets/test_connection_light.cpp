#include "widgets/connection_light.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

QColor at(ConnectionLight& light, int x, int y) { return light.grab().toImage().pixelColor(x, y); }

// The light as it stands in the window: a child, with its parent around the lamp.
struct LightInAPanel {
    QWidget panel;
    ConnectionLight* light = new ConnectionLight(&panel);
};

TEST(ConnectionLight, IsAFixed25By25PlaceThatTakesNoFocusAndStartsDark)
{
    ConnectionLight light;
    EXPECT_EQ(light.size(), QSize(25, 25));
    EXPECT_EQ(light.minimumSize(), light.maximumSize());
    EXPECT_EQ(light.sizeHint(), QSize(25, 25));
    EXPECT_EQ(light.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(light.isLit());
}

TEST(ConnectionLight, CentreIsBrightRedWhileLitAndDarkRedWhileDark)
{
    ConnectionLight light;
    EXPECT_EQ(at(light, 12, 12), QColor(128, 0, 0));
    light.setLit(true);
    EXPECT_TRUE(light.isLit());
    EXPECT_EQ(at(light, 12, 12), QColor(255, 0, 0));
    light.setLit(false);
    EXPECT_EQ(at(light, 12, 12), QColor(128, 0, 0));
}

TEST(ConnectionLight, LampIsFifteenAcrossInAGreyAndWhiteRingWithNothingAroundIt)
{
    LightInAPanel panel;
    const QImage image = panel.light->grab().toImage();
    const QColor background = panel.panel.palette().color(QPalette::Window);
    // The ring: grey towards the top left, white towards the bottom right.
    EXPECT_EQ(image.pixelColor(9, 6), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(15, 18), QColor(255, 255, 255));
    // The lamp ends 15 pixels across; around it the parent shows.
    for (const QPoint outside : {QPoint(12, 3), QPoint(3, 12), QPoint(21, 12), QPoint(12, 21), QPoint(0, 0)})
        EXPECT_EQ(image.pixelColor(outside), background) << outside.x() << "," << outside.y();
    EXPECT_NE(image.pixelColor(12, 5), background);
    EXPECT_NE(image.pixelColor(12, 19), background);
    EXPECT_NE(image.pixelColor(5, 12), background);
    EXPECT_NE(image.pixelColor(19, 12), background);
}

}  // namespace
