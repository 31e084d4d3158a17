#include "framework/ui/ComposedPaint.h"

#include <gtest/gtest.h>

namespace
{
// A layer over the live part: a shade down from the top edge and a dark outline.
void edge(juce::Graphics& g)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x8C000000), 0.0f, 0.0f, juce::Colour(0x00000000),
                                           0.0f, 10.0f, false));
    g.fillRect(0.0f, 0.0f, 120.0f, 10.0f);
    g.setColour(juce::Colour(0x99000000));
    g.drawRect(juce::Rectangle<float>(0.5f, 0.5f, 119.0f, 59.0f), 1.0f);
}

// An opaque graph that composes a still picture and a live part that moves with `phase`;
// with `overLayer` the edge is kept as a layer that the live part declares it draws under,
// else the live part draws the edge itself.
struct Graph : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        const auto live = [this](juce::Graphics& l, const plx::ComposedPaint::Frame* frame) {
            // A bar that reaches into the edge's shade on some frames, and one that never does.
            const juce::Rectangle<float> bar(10.0f + 7.0f * phase, 4.0f + 3.0f * phase, 30.0f, 20.0f);
            const juce::Rectangle<float> low(50.0f, 30.0f + phase, 40.0f, 12.5f);
            if (frame != nullptr)
            {
                frame->drawingWithin(bar);
                frame->drawingWithin(low);
            }
            l.setColour(juce::Colour(0xC04CC3F0));
            l.fillRoundedRectangle(bar, 3.0f);
            l.setColour(juce::Colour(0x80F2B04A));
            l.fillEllipse(low);
            if (!overLayer)
                edge(l);
        };
        const auto beneath = [this](juce::Graphics& b) { plx::ComposedPaint::paintParent(b, *this); };
        const auto still = [](juce::Graphics& s) {
            s.setColour(juce::Colour(0xFF202428));
            s.fillRect(0.0f, 0.0f, 120.0f, 60.0f);
            s.setColour(juce::Colour(0x30FFFFFF));
            for (int x = 5; x < 120; x += 20)
                s.drawVerticalLine(x, 0.0f, 60.0f);
        };
        const auto area = getLocalBounds().toFloat();
        if (overLayer)
        {
            juce::RectangleList<float> edgeArea;
            edgeArea.add({0.0f, 0.0f, 120.0f, 11.0f});
            edgeArea.add({0.0f, 0.0f, 2.0f, 60.0f});
            edgeArea.add({118.0f, 0.0f, 2.0f, 60.0f});
            edgeArea.add({0.0f, 58.0f, 120.0f, 2.0f});
            composed.paint(g, *this, area, 0, beneath, still, live, edge, edgeArea);
        }
        else
            composed.paint(g, *this, area, 0, beneath, still, live);
    }

    bool overLayer = false;
    float phase = 0.0f;
    plx::ComposedPaint composed;
};

struct Backdrop : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        g.setGradientFill(juce::ColourGradient(juce::Colours::darkslategrey, 0.0f, 0.0f, juce::Colours::black,
                                               0.0f, 200.0f, false));
        g.fillAll();
    }
};

juce::Image paintScene(Backdrop& top, float scale)
{
    juce::Image image(juce::Image::RGB, juce::roundToInt(300 * scale), juce::roundToInt(200 * scale), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    top.paintEntireComponent(g, false);
    return image;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pa.height; ++y)
        if (std::memcmp(pa.getLinePointer(y), pb.getLinePointer(y),
                        static_cast<std::size_t>(pa.width * pa.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

// Kept with the still picture and drawn again only where the live part says it draws, the
// layer over the live part gives the frames it gives when the live part draws it each time:
// at whole and fractional scales, on the first frame and on later ones that reuse the picture.
TEST(ComposedPaint, AnOverLayerKeptWithTheStillPictureLooksAsIfDrawnEveryFrame)
{
    for (const float scale : {1.0f, 1.25f, 2.0f})
    {
        Backdrop top[2];
        Graph graph[2];
        for (int i = 0; i < 2; ++i)
        {
            top[i].setSize(300, 200);
            top[i].addAndMakeVisible(graph[i]);
            graph[i].setBounds(13, 21, 120, 61);
            graph[i].setOpaque(true);
        }
        graph[1].overLayer = true;
        for (const float phase : {0.0f, 1.0f, 2.5f, -1.0f})
        {
            graph[0].phase = graph[1].phase = phase;
            EXPECT_TRUE(samePixels(paintScene(top[0], scale), paintScene(top[1], scale)))
                << "scale " << scale << ", phase " << phase;
        }
    }
}
