/*
 * Connects a column of slots to a choice parameter: a pick writes the value, and the attachment's
 * callback shows what the parameter reports.
 */
#include "ui/controls/SlopeSwitch.h"

#include "framework/ui/GunmetalLookAndFeel.h"

#include <numeric>

namespace
{
std::vector<int> indices(int n)
{
    // A negative count becomes 0 before the cast, which would turn it into a huge size; 3 gives 0,
    // 1, 2.
    std::vector<int> v(static_cast<size_t>(std::max(n, 0)));
    std::iota(v.begin(), v.end(), 0);
    return v;
}
} // namespace

// The base is built first, so it reads the size of l before labels takes its contents.
SlopeSwitch::SlopeSwitch(juce::RangedAudioParameter& parameter, juce::StringArray l)
    : ChoiceSwitch(indices(l.size())), labels(std::move(l)),
      attachment(
          parameter,
          [this](float v) { show(juce::jlimit(0, std::max(labels.size() - 1, 0), juce::roundToInt(v))); },
          nullptr)
{
    attachment.sendInitialUpdate();
}

SlopeSwitch::~SlopeSwitch() = default;

juce::Rectangle<float> SlopeSwitch::slotArea(int index) const
{
    return columnRow(index);
}

void SlopeSwitch::pick(int value)
{
    attachment.setValueAsCompleteGesture(static_cast<float>(value));
}

void SlopeSwitch::paint(juce::Graphics& g)
{
    const auto font = labels.size() <= 2 ? plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 0.6f)
                                         : plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 0.3f);
    paintColumn(g, labels, font);
}
