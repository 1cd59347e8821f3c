// Where start-up puts the player's window and the grabber's main window.

#include "MKadrel.h"
#include "forms/RuntimeError.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    double screenWidth;
    double screenHeight;
    int clientWidth;
    int clientHeight;
    Placement player;
};

class Placements : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placements, CentreThePlayerWithHalvesToEven)
{
    const PlacementCase c = GetParam();
    const Placement place = PlayerPlacement(c.screenWidth, c.screenHeight, c.clientWidth, c.clientHeight);
    EXPECT_EQ(place.left, c.player.left);
    EXPECT_EQ(place.right, c.player.right);
    EXPECT_EQ(place.top, c.player.top);
    EXPECT_EQ(place.bottom, c.player.bottom);
    // The player's outer size: its client area plus its frame, caption and menu bar.
    EXPECT_EQ(place.right - place.left, c.clientWidth + 6);
    EXPECT_EQ(place.bottom - place.top, c.clientHeight + 44);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placements,
    ::testing::Values(
        // 1024 - 321 + 2 = 705; 705 / 2 = 352.5 goes to 352. 768 - 300 = 468, 234.
        PlacementCase{1024, 768, 321, 300, {352, 352 + 321 + 6, 234, 234 + 300 + 44}},
        // 1024 - 319 + 2 = 707; 353.5 goes to 354. 768 - 301 = 467, 233.5 goes to 234.
        PlacementCase{1024, 768, 319, 301, {354, 354 + 319 + 6, 234, 234 + 301 + 44}},
        // A fractional screen width in pixels rounds first: 1280.5 - 320 + 2 = 962.5 goes to 962, 481.
        PlacementCase{1280.5, 1024, 320, 259, {481, 481 + 320 + 6, 382, 382 + 259 + 44}},
        // A player larger than the screen goes above and left of it.
        PlacementCase{640, 480, 700, 600, {-29, -29 + 700 + 6, -60, -60 + 600 + 44}}));

TEST(Placements, TheGrabberGoesOneWiderAndAsTallAsTheClientArea)
{
    const Placement player = PlayerPlacement(1024, 768, 321, 300);
    const Placement grabber = GrabberPlacement(player);
    EXPECT_EQ(grabber.left, player.left + 20);
    EXPECT_EQ(grabber.top, player.top + 44);
    EXPECT_EQ(grabber.bottom, player.bottom);
    EXPECT_EQ(grabber.right - grabber.left, 321 + 1);
    EXPECT_EQ(grabber.bottom - grabber.top, 300);
}

TEST(Placements, AScreenBeyondThirtyTwoBitsIsAnOverflow)
{
    EXPECT_THROW(PlayerPlacement(1e12, 768, 320, 240), RuntimeError);
}

} // namespace
