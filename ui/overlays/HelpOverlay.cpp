/*
 * Shows a fixed set of help texts in two scrolling columns and closes on a plain click. The texts
 * sit in static tables, and layOutEntries walks them both to draw and, without a graphics context,
 * to measure, so the scroll range follows from the same layout that is painted. Drags and the
 * wheel go through scrollTo, which clamps the offset and repaints; paint then shifts the columns
 * up by that offset. A press becomes a click or a drag only as the pointer moves, so the three
 * mouse methods share lastY and dragged.
 */
#include "ui/overlays/HelpOverlay.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "ui/look/Palette.h"
#include "ui/look/SectionTitle.h"

#include <cmath>

namespace
{
// Both pointers refer to string literals, which live as long as the program, so nothing is owned
// or copied here. The body is decoded as UTF-8, while the title goes to drawText as a plain C
// string and so has to stay ASCII.
struct HelpEntry
{
    const char* title;
    const char* body;
};

// Rows appear in table order. A new row needs no other change, because section() takes the length
// from the array's type. Adjacent literals are joined with nothing between them, so a piece that
// ends between two words must carry the space itself.
const HelpEntry mainHelp[]{
    {"PRE-DELAY", "Time until the reverb is heard: its first reflection and its tail start right when it "
                  "ends. The note syncs it to the host's tempo."},
    {"DECAY", "Time for the reverb to fade by 60 dB, set by its mids. Lows and Highs are shares of it. When "
              "the lows ring longer, the number and a green arc show how long."},
    {"LOWS / HIGHS",
     "How long the lows and the highs ring, as a share of Decay: Lows up to 300 %, Highs up to 150 %. The "
     "tick is 100 %, as long as Decay. Where these bands begin is set on the Shape tab."},
    {"MIX", "Crossfades dry to reverb; at 50 % both are 3 dB down. The lock keeps Mix when presets load. The "
            "switch under it flips between your mix and 100 % (the reverb alone, for a send); turning the "
            "knob goes back to your mix."},
    {"FREEZE", "The ice crystal by Decay holds the current tail forever and ignores new input. Decay says "
               "Frozen while it is on."},
};
// The CALM HIGHS row gives the same 2 kHz and 25 % figures as the tooltips in CalmHighsSettings,
// so a change to that switch touches both places.
const HelpEntry headerHelp[]{
    {"POWER", "Bypass: turn it off to hear the track without Sorvan."},
    {"PRESETS", "The arrows step through presets and the star marks a favourite. Click the name to browse: "
                "rename, duplicate, delete and sort into folders. Export shares a preset, or a whole folder "
                "as one pack; Import adds them, or drop the files onto Sorvan. Copy and Paste trade settings "
                "as text, in a forum or a chat."},
    {"UNDO / REDO", "Steps back and forward through your changes."},
    {"MATCH A REVERB",
     "In the preset browser, or drop two audio files onto Sorvan. Give it a dry clip and the same clip "
     "through another reverb, and it finds the Sorvan settings that sound closest. Try again for another "
     "search, then save the result as a preset of your own."},
    {"MENU", "Save preset, this guide, Settings, UI size and About. UI size can make the size you have the "
             "default for new Sorvans; you can also drag the corner. About can copy every setting as text, "
             "for a bug report."},
    {"CALM HIGHS",
     "In Settings. On: the tail's highs above 2 kHz move less with Mod, so they stay clear and smooth. Off "
     "saves about 25 % CPU. Only this Sorvan: saved with the project, presets leave it alone."},
    {"WHEN PLAYBACK STOPS", "In Settings, for every Sorvan. Let it ring out, or cut the tail at once when "
                            "the host stops. Playing live afterwards still gets the reverb."},
};
// A literal may break even inside "50 %": the pieces are joined before keepNumbersWithUnits sees
// them, so the number and its sign still stay on one line.
const HelpEntry shapeHelp[]{
    {"SIZE", "How big the room is, from a small booth to a vast space."},
    {"DENSITY", "Low: separate, grainy echoes. High: one smooth wash. The deep lows stay smooth."},
    {"DISTANCE", "Where you stand in the room; Size is how big the room is. Close (0 %): you hear the walls "
                 "at once, bright and punchy. 50 %: a classic hall. Far (100 %): the room fades in softly, "
                 "with no click. Only the start changes, never the tail."},
    {"DISTANCE SETTINGS",
     "The slider button by Distance fine-tunes the start by hand with Attack, Early and Soft Start. Past 50 "
     "%, Distance turns these three further for you; the grey arcs show how far. Below 50 % it moves the "
     "walls closer, which only Distance does. Reset sets all three to 0."},
    {"ATTACK", "How slowly the tail of each sound builds up, from instant to 1.5 s. The first reflections "
               "still come right away; set Early to Off for a pure swell."},
    {"EARLY", "Level of the first reflections, from Off to +12 dB, 0 dB being the Lush Hall's: a room "
              "pattern right after the pre-delay that grows with Size. It never changes the tail."},
    {"SOFT START", "How the reverb starts. 0 % is a clear click of reflections, as in a real hall. Turning "
                   "it up melts them into one smooth swell, brighter and shorter, like a modern algorithmic "
                   "room. Only the start changes: the tail, Attack and Early stay as they are."},
    {"LOWS / HIGHS FREQ",
     "Crossovers: where the Lows and the Highs bands begin. They keep at least an octave apart, so there are "
     "always mids for Decay: turning one past the other pushes it along."},
    {"GRAPH", "LINES: how each band fades, green lows, blue mids and amber highs, with the time each takes "
              "to fade by 60 dB at its end. The first reflections show as a white spike. MAP: every pitch as "
              "a row, low at the bottom, brighter where it is louder."},
    {"WHILE YOU PLAY", "Each note leaves a dot on the lines, and mist rises under them, as thick as Density. "
                       "In MAP the sound flows along the rows."},
};
// Write ordinary spaces between numbers and units here; they become no-break spaces only when the
// text is laid out.
const HelpEntry eqHelp[]{
    {"EQ", "Shapes the reverb only, never the dry sound. Drag a numbered handle, or turn its knobs. Click a "
           "band's number under the curve to switch it off or on; off keeps its settings. Any band goes "
           "anywhere from 20 Hz to 20 kHz; the cuts stop at each other. Each cut can be 12 or 24 dB per "
           "octave; High Cut also has VIN (Vintage), 24 dB per octave with nothing above 11 kHz, like a "
           "1970s digital reverb. Turning a band up or down changes the tone, not how loud the reverb is."},
    {"TILT", "In the corner of the curve: leans the whole EQ darker or brighter."},
    {"DE-ESS",
     "Turns down harsh highs on their way into the reverb: an \"sss\", the click of plucks and hats, sizzle "
     "that sticks out. It finds them itself in three bands (around 3 kHz, 6 kHz and above 9 kHz) and turns "
     "down only that band, only while it sticks out, by up to 24 dB, the same at any level. A sound that is "
     "simply bright stays bright, and the dry sound is never touched. 0 % is off."},
};
const HelpEntry motionHelp[]{
    {"MOD / MOD RATE",
     "Movement inside the reverb that smears the tail into a wash, so notes do not ring. 0 % is off. Mod "
     "Rate sets only how fast it moves (not how far), in pitch wobbles per second."},
    {"CHORUS / CHORUS RATE",
     "Detunes the whole tail, from a few cents to a deep chorus. 0 % is still. Chorus Rate sets only how "
     "fast it moves (not how far), in pitch wobbles per second."},
    {"WIDTH", "Stereo width of the tail: 0 % is mono."},
    {"BASS MONO", "The tail is mono at and below this frequency, for a tight low end."},
    {"TAIL PITCH", "Live: how far out of tune Chorus and Mod have taken parts of the tail by the time you "
                   "hear them, in cents. The scale grows to fit. Under it, the average. No sound, no lines."},
    {"STEREO SCOPE",
     "Live: each dot is a moment of the tail. Straight up is mono, out to the sides is wide, further out is "
     "louder (the rings mark every 12 dB, 0 dB at the rim). Green below Lows Freq, blue mids, amber above "
     "Highs Freq, so Bass Mono pulls the green in to the middle line. Under it, each band's width: 100 % "
     "when left and right are unrelated, 0 % mono. Amber means left and right are partly opposite in phase, "
     "so that band may thin out in mono. Click a band's colour square to hide or show its dots."},
};
const HelpEntry duckingHelp[]{
    {"DUCKING", "Turns the reverb down while you play, so the dry sound stays clear, and lets the tail swell "
                "back in the gaps. Made for long reverbs. The switch by Response turns it on and off and "
                "keeps every setting; the lock beside it keeps all Ducking settings when presets load."},
    {"TRIGGER",
     "What ducks it: INPUT (the sound going into Sorvan), SIDECHAIN (route a kick or a vocal to Sorvan's "
     "sidechain in your DAW) or TEMPO (a dip every note value, set with EVERY). Low Cut and High Cut filter "
     "only what Ducking listens to, so a bass or hats don't push the reverb down."},
    {"DUCK BY", "NOTES: each note dips the reverb, and Amount, Hold, Swell and Curve shape how it comes "
                "back. LEVEL: a compressor on the reverb, keyed by the trigger, with its own knobs."},
    {"AMOUNT / HOLD / SWELL / CURVE",
     "With NOTES or TEMPO. How far it dips, how long it stays down, and how long it takes to swell back. The "
     "notes sync Hold and Swell to the tempo. Curve: Early comes back quickly and eases in, Late starts "
     "slowly and rises at the end."},
    {"START / END", "Beside Hold, when the reverb starts to come back. Every note ducks it as it comes in. "
                    "START: Hold and Swell count from the note's start, so it swells back while the note is "
                    "still held. END: it stays down while you play and swells back after the note ends."},
    {"RANGE / THRESHOLD / RATIO",
     "With LEVEL. Range: the most the reverb is turned down. Threshold: how loud the trigger must be before "
     "it ducks (or drag the dashed line on the scope). Ratio: how hard it ducks over Threshold. Attack and "
     "Release: how fast it goes down and comes back."},
    {"GRAPHS", "Left: the last few seconds, the dry sound and the ducked reverb. Right: the dip and swell, "
               "or with LEVEL the compressor's curve and how far the reverb is down now."},
};
const HelpEntry presetHelp[]{
    {"CATEGORIES", "Starting Points, Halls, Rooms, Vocals, Drums, Guitar, Bass, Instruments, Ambient, "
                   "Character, FX and Mix Tools, plus Favourites and your own. Send presets play the reverb "
                   "alone (Mix 100 %), for an FX or aux track."},
    {"LUSH HALL", "Big, smooth and wide with gentle chorus."},
    {"DARK HALL", "A bigger, darker hall: short highs and a 4.5 kHz High Cut."},
    {"BRIGHT HALL", "Shorter and plate-like: long, airy highs and a 350 Hz Low Cut."},
    {"VOID", "Enormous and unreal. Notes swell in and the tail wobbles."},
};

// One titled block of rows. begin and end form a half-open range over a table, and right picks the
// column that the block is stacked in.
struct Section
{
    const char* title;
    const HelpEntry* begin;
    const HelpEntry* end;
    bool right;
};

// Taking the table by reference to an array lets the compiler deduce N, five for mainHelp, so the
// end pointer cannot drift from the table. The pointers stay valid because the tables have static
// storage.
template <size_t N> constexpr Section section(const char* title, const HelpEntry (&rows)[N], bool right)
{
    return {title, rows, rows + N, right};
}

// Sections stack in this order within their own column: three on the left, four on the right. The
// taller column sets the scroll range, so moving a section across can change how far the user has
// to scroll.
const Section sections[]{
    section("MAIN KNOBS", mainHelp, false),
    section("HEADER AND SETTINGS", headerHelp, false),
    section("SHAPE TAB", shapeHelp, false),
    section("EQ TAB", eqHelp, true),
    section("MOTION & STEREO TAB", motionHelp, true),
    section("DUCKING TAB", duckingHelp, true),
    section("PRESETS", presetHelp, true),
};

// inset is the margin at the left and right, top the one above and below. wheelStep is the
// distance in units for a wheel delta of 1.
constexpr float inset = 22.0f, top = 12.0f, fadeHeight = 28.0f, wheelStep = 160.0f;
// In pixels from the press; a distance of exactly 4 already counts as a drag.
constexpr int dragThreshold = 4;

/** A number stays on one line with the word or sign after it: a space right after a digit
    becomes a no-break space ("60 dB", "25 %", "1.5 s"). */
juce::String keepNumbersWithUnits(const char* body)
{
    juce::String text;
    juce::juce_wchar previous = 0;
    // Walks whole characters rather than bytes, so a multi-byte character is never split.
    for (auto p = juce::CharPointer_UTF8(body); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        // Only the character directly before the space counts. In "by 60 dB, set" the space after
        // 0 is replaced and the one after the comma is not; in "1970s digital" the s comes
        // between, so the line may still break there.
        const bool afterDigit = previous >= '0' && previous <= '9';
        previous = c;
        if (c == ' ' && afterDigit)
        {
            c = 0xA0;
            previous = ' ';
        }
        text += juce::String::charToString(c);
    }
    return text;
}

// The scrolling area, with 24 units kept free at the bottom for the footer. A window of 900 by 600
// gives x 22, y 12, width 856 and height 552. The clamps keep a very small window from giving
// negative sizes.
juce::Rectangle<float> textArea(float w, float h)
{
    return {inset, top, std::max(w - 2.0f * inset, 0.0f),
            std::max(std::max(h - 2.0f * top, 0.0f) - 24.0f, 0.0f)};
}
} // namespace

HelpOverlay::HelpOverlay() = default;

HelpOverlay::~HelpOverlay() = default;

// Lays out all sections from the area's top and returns the height used by the taller column. With
// a null g it only measures. The area must be taller than the content: removeFromTop takes no more
// than is left, so a short area would cut the result off, which is why the callers pass a height
// of 100000.
float HelpOverlay::layOutEntries(juce::Graphics* g, juce::Rectangle<float> area) const
{
    const float half = std::min(area.getWidth(), 0.5f * area.getWidth());
    // Two equal columns with a 32-unit gutter: a width of 856 gives a half of 428 and two columns
    // of 412, the right one starting 444 units in.
    juce::Rectangle<float> columns[2]{
        {area.getX(), area.getY(), std::max(half - 16.0f, 0.0f), area.getHeight()},
        {area.getX() + half + 16.0f, area.getY(), std::max(area.getWidth() - half - 16.0f, 0.0f),
         area.getHeight()}};
    const auto bodyFont = plx::GunmetalLookAndFeel::font(13.5f, false);
    const auto bodyColour = studio::text.withAlpha(static_cast<juce::uint8>(0xE6));
    const auto titleFont = plx::GunmetalLookAndFeel::spacedFont(11.5f, true, 1.2f);

    for (const auto& s : sections)
    {
        auto& column = columns[s.right ? 1 : 0];
        // The space is taken before g is checked. Everything that moves the column has to happen
        // in both modes, or the measured height would no longer match the drawn one.
        const auto titleArea = column.removeFromTop(16.0f);
        if (g != nullptr)
            studio::drawSection(*g, titleArea.toNearestInt(), s.title);
        column.removeFromTop(6.0f);
        for (const auto* row = s.begin; row != s.end; ++row)
        {
            juce::AttributedString body(keepNumbersWithUnits(row->body));
            body.setFont(bodyFont);
            body.setColour(bodyColour);
            body.setLineSpacing(3.0f);
            body.setJustification(juce::Justification::left);
            body.setWordWrap(juce::AttributedString::byWord);
            body.setReadingDirection(juce::AttributedString::natural);
            juce::TextLayout layout;
            // Needed for measuring too, since the height depends on where the words wrap at this
            // column width.
            layout.createLayout(body, column.getWidth());

            // Text height rounded up, 17 for the heading and 10 of space below: a layout 50.4 high
            // takes 51 + 27 = 78.
            const float height = std::ceil(layout.getHeight()) + 17.0f + 10.0f;
            const auto piece = column.removeFromTop(height);
            if (g == nullptr)
                continue;
            const float heading = std::min(piece.getHeight(), 17.0f);
            g->setColour(plx::Accents::sorvan.primary);
            g->setFont(titleFont);
            g->drawText(row->title,
                        juce::Rectangle<float>(piece.getX(), piece.getY(), piece.getWidth(), heading),
                        juce::Justification::centredLeft, false);
            // The width must be the one given to createLayout, as the lines are already broken for
            // it.
            layout.draw(*g, {piece.getX(), piece.getY() + heading, column.getWidth(),
                             std::max(layout.getHeight(), 0.0f)});
        }
        column.removeFromTop(8.0f);
    }
    // Taking units off the top moves a column's y down, so the larger y marks the taller column.
    // Subtracting the area's own y makes the result the same at any scroll offset.
    return std::max(columns[0].getY(), columns[1].getY()) - area.getY();
}

// How far the content can move up before its end reaches the bottom of the text area: 1500 used in
// a height of 552 gives 948, and content that fits gives 0. It is worked out from the current size
// on each call, so a resize leaves no stale value behind. The cost is a full text layout.
float HelpOverlay::maximumScroll() const
{
    const auto text = textArea(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    // The width has to match the one that paint uses, because a different width wraps differently
    // and changes the height.
    const float used = layOutEntries(nullptr, {inset, top, text.getWidth(), 100000.0f});
    return std::max(used - text.getHeight(), 0.0f);
}

void HelpOverlay::scrollTo(float candidate)
{
    // A negative target is settled first, which spares the text layout inside maximumScroll.
    const float offset = candidate < 0.0f ? 0.0f : std::min(candidate, maximumScroll());
    // At either end further drags and wheel turns give the same offset, so they cause no repaint.
    if (offset == scrollOffset)
        return;
    scrollOffset = offset;
    repaint();
}

void HelpOverlay::mouseDown(const juce::MouseEvent& e)
{
    // Drags scroll by the difference from the last seen y, so the press sets the starting point.
    lastY = e.y;
    dragged = false;
}

void HelpOverlay::mouseDrag(const juce::MouseEvent& e)
{
    // Jitter within a few pixels of the press is a click, however long it lasts.
    if (e.getDistanceFromDragStart() >= dragThreshold)
    {
        // Stays set until the release, so a drag that returns to where it began still does not
        // close the overlay.
        dragged = true;
        // Moving the pointer up scrolls forward: from y 200 to 190 adds 10 to the offset.
        scrollTo(scrollOffset + static_cast<float>(lastY - e.y));
    }
    // Also updated below the threshold, so that the text does not jump by the distance already
    // covered once scrolling starts.
    lastY = e.y;
}

void HelpOverlay::mouseUp(const juce::MouseEvent&)
{
    // An empty onClose makes a click do nothing. The overlay has to outlive this call, because
    // dragged is written after it.
    if (!dragged && onClose)
        onClose();
    dragged = false;
}

void HelpOverlay::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The horizontal delta serves only when there is no vertical one. A positive delta scrolls
    // back towards the top: 0.25 takes 160 × 0.25 = 40 off the offset.
    const float delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    scrollTo(scrollOffset - wheelStep * delta);
}

void HelpOverlay::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    g.fillAll(studio::background.withAlpha(static_cast<juce::uint8>(0xFA)));

    const auto text = textArea(w, h);
    {
        // The clip must end with this block, since the scroll bar and the footer lie outside the
        // text area.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(text.toNearestInt());
        // Starting above the area by the scroll offset moves the columns up; the clip hides what
        // has left at the top.
        layOutEntries(&g, {inset, top - scrollOffset, text.getWidth(), 100000.0f});
    }

    const float maximum = maximumScroll();
    if (maximum > 0.0f)
    {
        // The background colour at zero alpha, not transparent black, so the fades pass through no
        // darker shade.
        const auto clear = studio::background.withAlpha(0.0f);
        // A fade shows only on a side where text continues: at the bottom until the end is
        // reached, at the top once scrolled.
        if (scrollOffset < maximum)
        {
            const float y = text.getBottom() - fadeHeight;
            g.setGradientFill(
                juce::ColourGradient(clear, 0.0f, y, studio::background, 0.0f, y + fadeHeight, false));
            g.fillRect(juce::Rectangle<float>(inset, y, text.getWidth(), fadeHeight));
        }
        if (scrollOffset > 0.0f)
        {
            g.setGradientFill(
                juce::ColourGradient(studio::background, 0.0f, top, clear, 0.0f, top + fadeHeight, false));
            g.fillRect(juce::Rectangle<float>(inset, top, text.getWidth(), fadeHeight));
        }
        const float trackHeight = text.getHeight();
        g.setColour(studio::line2);
        g.fillRoundedRectangle(w - 13.0f, top, 4.0f, trackHeight, 2.0f);
        // The thumb takes the visible share of the track. With 552 visible and 948 more to scroll
        // it is 552 × 552 / 1500, about 203; the floor of 24 keeps it visible for long content.
        const float thumb = std::max(trackHeight * trackHeight / (trackHeight + maximum), 24.0f);
        g.setColour(studio::textFaint);
        // The thumb travels over what it leaves free of the track. At offset 474 of 948 it sits
        // halfway, about 174 units down. The division relies on maximum being above 0 here.
        g.fillRoundedRectangle(w - 13.0f, top + (trackHeight - thumb) * scrollOffset / maximum, 4.0f, thumb,
                               2.0f);
    }

    const float body = std::max(h - 2.0f * top, 0.0f);
    // In a window 600 high the footer runs from 574 to 588, 10 units below the end of the text
    // area at 564.
    const float footerHeight = std::min(body, 14.0f);
    const juce::Rectangle<float> footer(inset, top + body - footerHeight, std::max(w - 2.0f * inset, 0.0f),
                                        footerHeight);
    g.setFont(plx::GunmetalLookAndFeel::font(12.0f, false));
    g.setColour(studio::textFaint);
    // Both footer texts share one rectangle, this one against its right edge and the next against
    // its left. The wording changes once the end is reached, or at once when everything fits.
    g.drawText(scrollOffset < maximum ? "Scroll for more. Click to close" : "Click anywhere to close", footer,
               juce::Justification::centredRight, false);
    g.drawText("Knobs: drag up or right. Shift-drag for fine steps, double-click for the default.", footer,
               juce::Justification::centredLeft, false);
}
