#include "framework/ui/CardShadow.h"

namespace plx
{
void CardShadow::draw(juce::Graphics& g, const juce::Component& overlay, const juce::Path& card)
{
    // The area the framework's shadow covers when the clip is the whole overlay: the card's
    // bounds, moved by the offset and widened by the blur's reach.
    const auto bounds = card.getBounds();
    const auto wanted = (bounds.getSmallestIntegerContainer() + offset)
                            .expanded(radius + 1)
                            .getIntersection(overlay.getLocalBounds().expanded(radius + 1));
    if (wanted.getWidth() <= 2 || wanted.getHeight() <= 2)
        return;
    if (!blurred.isValid() || wanted != area || bounds != madeFor)
    {
        area = wanted;
        madeFor = bounds;
        juce::Image mask(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics m(mask);
            m.setColour(juce::Colours::white);
            m.fillPath(card, juce::AffineTransform::translation(static_cast<float>(offset.x - area.getX()),
                                                                static_cast<float>(offset.y - area.getY())));
        }
        // The framework's own blur, drawn in full white onto nothing: the blurred values as they are.
        blurred = juce::Image(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
        juce::Graphics b(blurred);
        juce::DropShadow(juce::Colours::white, radius, {}).drawForImage(b, mask);
    }
    g.setColour(colour);
    g.drawImageAt(blurred, area.getX(), area.getY(), true);
}
} // namespace plx
