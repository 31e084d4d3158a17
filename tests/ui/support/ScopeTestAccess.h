#pragma once

// What the interface tests and the snapshot tool reach inside the two scopes of the MOTION &
// STEREO page: their tick state, columns, waiting dots and trail.

#include "ui/graphs/PitchScope.h"
#include "ui/graphs/StereoScope.h"

struct ScopeTestAccess
{
    static const std::vector<float>& columnDetune(const PitchScope& s) { return s.columnDetune; }
    static const std::vector<float>& columnLevel(const PitchScope& s) { return s.columnLevel; }
    static int rangeIndex(const PitchScope& s) { return s.rangeIndex; }
    static double readPosition(const PitchScope& s) { return s.readPosition; }

    static const std::vector<StereoScope::Dot>& dots(const StereoScope& s)
    {
        // The angles of waiting dots are worked out when they are wanted.
        const_cast<StereoScope&>(s).settleDots();
        return s.dots;
    }
    static const juce::Image& trail(const StereoScope& s) { return s.trail; }
    static bool shown(const StereoScope& s, int group) { return s.shown[static_cast<size_t>(group)]; }
    static juce::Rectangle<float> readoutArea(const StereoScope& s, int group)
    {
        return s.readoutAreas[static_cast<size_t>(group)];
    }
    /** The readout text of a group as the next paint draws it, and whether it is amber. */
    static juce::String readout(const StereoScope& s, int group, bool& amber)
    {
        return s.widthText(group, amber);
    }
    static const std::array<double, StereoScope::bands>& slowMid(const StereoScope& s) { return s.slowMid; }
};
