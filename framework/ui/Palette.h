#pragma once

// The shell's fixed colours, shared by every painter of the editor. Colours are ARGB,
// alpha first. Painters that draw through a plx::GunmetalLookAndFeel take the accent from
// the look's own copy; everything else reads these constants directly.

#include <juce_graphics/juce_graphics.h>

namespace plx
{
namespace Colours
{
inline const juce::Colour background{0xFF262A2F};  // window, dimmer, drop hint, browser backdrop
inline const juce::Colour header{0xFF1D2024};      // header bar
inline const juce::Colour panelTop{0xFF33383F};    // menus, alert windows, card tops
inline const juce::Colour panelBottom{0xFF2C3036}; // card bottoms
inline const juce::Colour panelStrip{0xFF3A4047};  // tooltips
inline const juce::Colour outline{0xFF474E57};     // outlines of menus, tooltips and cards
inline const juce::Colour display{0xFF1A1C20};     // wells that show values
inline const juce::Colour grid{0xFF282C31};
inline const juce::Colour track{0xFF1B1E22};     // rotary knob track
inline const juce::Colour buttonOff{0xFF3E444C}; // button body when off
inline const juce::Colour edgeDark{0xFF111316};  // thin dark outlines
inline const juce::Colour knobTop{0xFF5C636D};
inline const juce::Colour knobBottom{0xFF2A2E34};
inline const juce::Colour faceTop{0xFF383D44};
inline const juce::Colour faceBottom{0xFF454B54};
inline const juce::Colour text{0xFFE6E9ED};         // main text and icons
inline const juce::Colour textDim{0xFF9AA1AA};      // secondary text, disabled states
inline const juce::Colour textOnAccent{0xFF15120C}; // text and icons on an accent fill
} // namespace Colours

/** A product's accent colours. */
struct Accent
{
    juce::Colour primary;   // value arcs, buttons that are on, focus outlines, highlights
    juce::Colour secondary; // sliders marked "alt" or "right"
    juce::Colour warning;   // destructive confirmations
};

namespace Accents
{
// Declared before sorvan, which copies it: inline variables of one header initialise in order.
inline const juce::Colour warningRed{0xFFEF3B36};
inline const Accent sorvan{juce::Colour(0xFF4CC3F0), juce::Colour(0xFF7F9CF5), warningRed};
} // namespace Accents
} // namespace plx
