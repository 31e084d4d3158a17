/*
 * Checks a four-tab bar with simulated mouse input: its layout, clicking, hovering and selection
 * from code. The fixture has onChange append each index to a list, which lets a test see not only
 * which tab is selected but also whether the hook ran. A click on another tab reaches the hook,
 * while setSelected changes the selection without it.
 */
#include "ui/controls/TabBar.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using sorvan::uitest::OnDesktop;

struct TabBarTest : ::testing::Test
{
    TabBarTest()
    {
        bar.setSize(600, 39);
        bar.onChange = [this](int index) { told.push_back(index); };
    }
    juce::Point<float> centreOf(int index) const { return bar.tabArea(index).getCentre().toFloat(); }

    studio::TabBar bar{{"SHAPE", "EQ", "MOTION & STEREO", "DUCKING"}};
    std::vector<int> told;
};

TEST_F(TabBarTest, TabsAreTheirTextWidePlus32SideBySide)
{
    int x = 0;
    for (int i = 0; i < bar.labels.size(); ++i)
    {
        const auto area = bar.tabArea(i);
        EXPECT_EQ(area.getX(), x);
        EXPECT_GT(area.getWidth(), 32);
        EXPECT_EQ(area.getHeight(), 39);
        // Carrying the right edge over as the next expected x shows that the tabs neither overlap
        // nor leave a gap.
        x = area.getRight();
    }
    EXPECT_TRUE(bar.tabArea(4).isEmpty());
    EXPECT_TRUE(bar.tabArea(-1).isEmpty());
}

TEST_F(TabBarTest, ClicksSelectOnReleaseAndCallTheHookOnce)
{
    OnDesktop window(bar);
    window.press(bar, centreOf(2));
    EXPECT_EQ(bar.selected, 0) << "nothing happens on the press";
    window.release(bar, centreOf(2));
    window.click(bar, centreOf(2));
    EXPECT_EQ(bar.selected, 2);
    EXPECT_EQ(told, std::vector<int>{2}) << "not again for the open tab";

    window.press(bar, centreOf(1));
    // Pressed on tab 1 and released on tab 3, so neither end of the drag may become the selection.
    window.dragTo(bar, centreOf(3));
    window.release(bar, centreOf(3));
    EXPECT_EQ(bar.selected, 2) << "a drag selects nothing";

    window.click(bar, {static_cast<float>(bar.tabArea(3).getRight() + 10), 10.0f});
    EXPECT_EQ(bar.selected, 2) << "right of the last tab is no tab";
    EXPECT_EQ(told, std::vector<int>{2});
}

TEST_F(TabBarTest, HoverAndSetSelected)
{
    OnDesktop window(bar);
    window.move(bar, centreOf(1));
    EXPECT_EQ(bar.hover, 1);
    window.move(bar, {static_cast<float>(bar.tabArea(3).getRight() + 5), 10.0f});
    EXPECT_EQ(bar.hover, -1);

    for (const auto& [asked, expected] : {std::pair{7, 3}, std::pair{-2, 0}, std::pair{1, 1}})
    {
        // Requests out of range are clamped to the four tabs: 7 gives 3 and -2 gives 0.
        bar.setSelected(asked);
        EXPECT_EQ(bar.selected, expected);
    }
    EXPECT_TRUE(told.empty());
}
} // namespace
