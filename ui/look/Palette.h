#pragma once

// The product's own colours, drawn over the shell's look: the window, its knobs, switches,
// toggles and graph wells. ARGB, alpha first. The shell's palette (plx::Colours) stays for
// what the shell draws; the product's accent for lit symbols is plx::Accents::sorvan.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace studio
{
inline const juce::Colour background{0xFF141619}; // window background
inline const juce::Colour panel{0xFF1B1E22};      // strip band, page panels, text on a coral slot
inline const juce::Colour well{0xFF101215};       // recessed wells: switch capsules, graph wells
inline const juce::Colour line{0xFF2A2E34};       // etched lines of the background and graphs
inline const juce::Colour line2{0xFF363B42};      // tooltip outline, outline of the off on/off switch
inline const juce::Colour track{0xFF262A30};      // dimmed arc short of a reach, chosen mix slot
inline const juce::Colour trackLine{0xFF30353C};  // knob track arc
inline const juce::Colour text{0xFFE8EAED};       // main text, knob pointer
inline const juce::Colour textDim{0xFFA3A9B2};    // secondary text
inline const juce::Colour knobLabel{0xFF8D949E};  // knob captions
inline const juce::Colour unitText{0xFF8D949E};   // units beside numbers in value texts
inline const juce::Colour textFaint{0xFF7D848E};  // faint text, unchosen switch slots
inline const juce::Colour icon{0xFFC3C7CD};       // icon toggles while off

/** State properties of the plug-in that the editor keeps: the open page (0 … 3) and the
    shape graph's view (1 MAP, 0 LINES). */
inline const juce::Identifier tabId{"tab"};
inline const juce::Identifier graphViewId{"graphView"};
} // namespace studio

namespace sorvanui
{
inline const juce::Colour coral{0xFFEE8A78}; // chosen slots, band marks, ducking switch when on
inline const juce::Colour lows{0xFF7CD48F};  // the lows band, knobs and graphs
inline const juce::Colour highs{0xFFF2B04A}; // the highs band
} // namespace sorvanui
