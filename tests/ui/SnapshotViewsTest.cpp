/*
 * Checks the snapshot views in two ways: the names in the list from allViews() keep one spelling
 * pattern, and the shell rendered with OpenGL matches the shell rendered without it. For the
 * second check, viewNamed picks a view from the list, render turns it into an image, and compare
 * reduces two images to two numbers that are held against fixed limits.
 */
#include "tests/ui/snapshots/Views.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using SnapshotView = sorvan::snapshots::View;

// The result refers into the caller's vector, so that vector must outlive it. An unknown name
// throws, which fails the running test instead of rendering some other view.
const SnapshotView& viewNamed(const std::vector<SnapshotView>& views, const juce::String& name)
{
    for (const auto& v : views)
        if (v.name == name)
            return v;
    throw std::runtime_error("no view " + name.toStdString());
}

struct Difference
{
    double mean = 0.0;       // mean absolute difference per channel, 0 … 255
    double largeShare = 0.0; // share of pixels with a channel off by more than 48
};

// Reads b at a's coordinates and divides by a's pixel count, so both images need the same,
// non-empty size. Alpha is ignored. A pixel off by 60 in red alone adds 20 to the sum and counts
// as large.
Difference compare(const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const int n = a.getWidth() * a.getHeight();
    double sum = 0.0;
    int large = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            const int dr = std::abs(p.getRed() - q.getRed()), dg = std::abs(p.getGreen() - q.getGreen()),
                      db = std::abs(p.getBlue() - q.getBlue());
            sum += (dr + dg + db) / 3.0;
            large += std::max({dr, dg, db}) > 48 ? 1 : 0;
        }
    d.mean = sum / n;
    d.largeShare = static_cast<double>(large) / n;
    return d;
}

TEST(SnapshotViews, NamesAreLowerCaseWordsJoinedByHyphensAndUnique)
{
    const auto views = sorvan::snapshots::allViews();
    juce::StringArray names;
    for (const auto& v : views)
    {
        EXPECT_TRUE(v.name.containsOnly("abcdefghijklmnopqrstuvwxyz0123456789-")) << v.name;
        EXPECT_FALSE(v.name.startsWith("-") || v.name.endsWith("-") || v.name.contains("--")) << v.name;
        EXPECT_FALSE(names.contains(v.name)) << v.name;
        names.add(v.name);
    }
}

// The window drawn by the OpenGL context shows what painting without it shows: not a
// black frame, and the same picture within the rasterisers' differences at the edges.
TEST(SnapshotViews, OpenGLShellMatchesTheSoftwareShell)
{
    const auto views = sorvan::snapshots::allViews();
    const auto software = sorvan::snapshots::render(viewNamed(views, "shell-100"));
    const auto openGL = sorvan::snapshots::render(viewNamed(views, "shell-100-opengl"));
    ASSERT_TRUE(software.isValid());
    ASSERT_TRUE(openGL.isValid());
    // Stops the test here on a mismatch, because compare relies on equal sizes.
    ASSERT_EQ(openGL.getBounds(), software.getBounds());
    EXPECT_EQ(software.getWidth(), 900);
    EXPECT_EQ(software.getHeight(), 662);

    const juce::Image black(juce::Image::ARGB, software.getWidth(), software.getHeight(), true);
    EXPECT_GT(compare(openGL, black).mean, 20.0);
    const auto d = compare(openGL, software);
    EXPECT_LT(d.mean, 2.0);
    // At 900 by 662 there are 595800 pixels, so fewer than 5958 may be far off.
    EXPECT_LT(d.largeShare, 0.01);
}
} // namespace
