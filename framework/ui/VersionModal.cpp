/*
 * Draws a card with a plug-in's name, version, commit and format, and offers copying and a web
 * link. The data arrives through the constructor; rowsHeight sizes the table by whether there is a
 * commit, and card, paint and resized build on that. The two small child components draw
 * themselves and act through the owner's openUrl and copyToClipboard hooks. resized has to place
 * the link before paint runs, because paint puts the legal text directly to the left of it.
 */
#include "framework/ui/VersionModal.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/OverlayCard.h"
#include "framework/ui/TextWidth.h"

#include <cmath>

namespace plx
{
namespace
{
constexpr int cardWidth = 340;
constexpr int rowHeight = 22;
// The mark's box in the card: 18 high, in the artwork's proportions, and the gap to the wordmark.
constexpr float markWidth = 17.547739f;
// The mark's width plus a gap of 9. The width itself is 18 × 64 / 65.65, so a change to the
// artwork's bounds or the height of 18 affects both constants.
constexpr float markAndGap = 26.547739f;

const juce::String wordmark{"QUENLID"};

// Rounds up so that a box in whole units is not narrower than its text: 61.2 becomes 62.
int ceilWidth(const juce::Font& font, const juce::String& text)
{
    return static_cast<int>(std::ceil(textWidth(font, text)));
}

// The maker's mark in artwork units: a ring under a bar, with a tail at its lower right.
struct MarkArtwork
{
    juce::Rectangle<float> bounds{0.0f, 0.0f, 64.0f, 65.65f};
    // The circle is made of two half arcs, because an SVG arc that ends where it starts draws
    // nothing.
    juce::Path ring = juce::Drawable::parseSVGPath("M12 40 A20 20 0 1 1 52 40 A20 20 0 1 1 12 40 Z");
    juce::Path tail = juce::Drawable::parseSVGPath("M38.5 52.5 L45 47.5 L59.5 61.5 L53.5 65.65 Z");
};

const MarkArtwork& markArtwork()
{
    // The paths are parsed once, on first use, and then shared by later paints.
    static const MarkArtwork artwork;
    return artwork;
}
} // namespace

juce::String VersionInfo::summary() const
{
    auto text = name + " " + version + dot + build;
    // A build without a commit gets no trailing separator. Both the commit's copy button and
    // copySettings use this text.
    if (commit.isNotEmpty())
        text << dot << commit;
    return text;
}

juce::String formatName(juce::AudioProcessor::WrapperType type)
{
    switch (type)
    {
    case juce::AudioProcessor::wrapperType_VST:
        return "VST";
    case juce::AudioProcessor::wrapperType_VST3:
        return "VST3";
    case juce::AudioProcessor::wrapperType_AudioUnit:
        return "AU";
    case juce::AudioProcessor::wrapperType_AudioUnitv3:
        return "AUv3";
    case juce::AudioProcessor::wrapperType_AAX:
        return "AAX";
    case juce::AudioProcessor::wrapperType_Standalone:
        return "Standalone";
    case juce::AudioProcessor::wrapperType_Unity:
        return "Unity";
    case juce::AudioProcessor::wrapperType_LV2:
        return "LV2";
    // An undefined type shares the fallback with values that have no case here, so the result is
    // never empty.
    case juce::AudioProcessor::wrapperType_Undefined:
    default:
        return "Plugin";
    }
}

void drawQuenlidMark(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                     const PixelGrid* grid)
{
    const auto& art = markArtwork();
    const auto fit =
        juce::RectanglePlacement(juce::RectanglePlacement::centred).getTransformToFit(art.bounds, area);
    // The fit scales both axes equally, so the determinant is the square of the scale and its root
    // gives the factor. An area 18 high gives about 18 / 65.65 = 0.274, and so a bar about 1.23
    // thick.
    const float k = std::sqrt(std::abs(fit.getDeterminant()));

    const auto barStart = juce::Point<float>(7.75f, 8.75f).transformedBy(fit);
    const auto barEnd = juce::Point<float>(56.25f, 8.75f).transformedBy(fit);
    float top = barStart.y;
    float thickness = 4.5f * k;
    if (grid != nullptr)
    {
        // Keeps the divisions below away from zero.
        const float s = std::max(grid->scale, 0.01f);
        // Converts the bar's top to physical pixels, rounds it there and converts back, so that
        // the edge falls on a pixel row. The thickness is rounded likewise but kept to at least
        // one pixel: 1.23 at a scale of 2 is 2.47, rounds to 2 and comes back as 1.
        top = (std::round(barStart.y * s + grid->offsetY) - grid->offsetY) / s;
        thickness = std::max(1.0f, std::round(thickness * s)) / s;
    }
    // The ring and tail move by the same amount as the snapped bar, which keeps their distance
    // from its top edge.
    const auto transform = fit.translated(0.0f, top - barStart.y);

    g.setColour(colour);
    g.strokePath(art.ring,
                 juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt),
                 transform);
    g.fillPath(art.tail, transform);
    g.fillRoundedRectangle(barStart.x, top, barEnd.x - barStart.x, thickness, thickness * 0.5f);
}

const juce::URL& VersionModal::site()
{
    static const juce::URL url("https://quenlid.com");
    return url;
}

// The texts are built from site, so changing the address there updates the title, description and
// tooltip as well.
VersionModal::Link::Link(VersionModal& o) : owner(o)
{
    const auto address = site().toString(false);
    setTitle("Visit " + site().getDomain());
    setDescription("Opens " + address + " in your web browser");
    setTooltip("Open " + address + " in your web browser");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

// Repaints the neighbour too. Each paint asks isMouseOver afresh, so whichever of the two lost the
// pointer drops its hover colour.
void VersionModal::Link::mouseEnter(const juce::MouseEvent&)
{
    repaint();
    owner.commitCopy.repaint();
}

void VersionModal::Link::mouseExit(const juce::MouseEvent&)
{
    repaint();
    owner.commitCopy.repaint();
}

void VersionModal::Link::mouseUp(const juce::MouseEvent& e)
{
    // A drag, or a release outside the bounds, does not count as a click. The hook is tested
    // because it may be empty.
    if (e.mouseWasClicked() && getLocalBounds().contains(e.getPosition()) && owner.openUrl)
        owner.openUrl(site());
}

void VersionModal::Link::paint(juce::Graphics& g)
{
    const bool hovered = isMouseOver();
    auto colour = accentOf(owner);
    if (hovered)
        colour = colour.brighter(0.45f);
    const auto font = GunmetalLookAndFeel::font(12.0f, true);
    const auto text = site().getDomain();
    const float tw = textWidth(font, text);
    const float h = static_cast<float>(getHeight());
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text,
               juce::Rectangle<float>(4.0f, 0.0f, std::max(0.0f, static_cast<float>(getWidth()) - 4.0f), h),
               juce::Justification::centredLeft, false);
    // The text is centred vertically, so half the height plus half the ascent lies near its
    // baseline. Two more units put the line just below, and floor places it on a whole unit.
    if (hovered)
        g.fillRect(4.0f, std::floor(h / 2.0f + font.getAscent() / 2.0f + 2.0f), tw, 1.0f);

    // Open-in-browser: a box with an arrow leaving it upward to the right.
    const float x = 4.0f + tw + 6.0f, y = h / 2.0f - 4.5f;
    // The icon starts 6 after the text and is 10 wide, so it ends at the text width plus 20.
    // resized allows the width plus 23, which leaves room for the rounded line ends.
    juce::Path p;
    p.startNewSubPath(x + 4.0f, y + 1.0f);
    p.lineTo(x + 1.0f, y + 1.0f);
    p.lineTo(x + 1.0f, y + 9.0f);
    p.lineTo(x + 9.0f, y + 9.0f);
    p.lineTo(x + 9.0f, y + 6.0f);
    p.startNewSubPath(x + 5.0f, y + 5.0f);
    p.lineTo(x + 10.0f, y);
    p.startNewSubPath(x + 6.5f, y);
    p.lineTo(x + 10.0f, y);
    p.lineTo(x + 10.0f, y + 3.5f);
    g.strokePath(p, juce::PathStrokeType(1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

VersionModal::CommitCopy::CommitCopy(VersionModal& o) : owner(o)
{
    setTitle("Copy the version");
    setTooltip("Copy the version and commit, to paste into a bug report");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void VersionModal::CommitCopy::mouseEnter(const juce::MouseEvent&)
{
    repaint();
    owner.link.repaint();
}

void VersionModal::CommitCopy::mouseExit(const juce::MouseEvent&)
{
    repaint();
    owner.link.repaint();
}

void VersionModal::CommitCopy::mouseUp(const juce::MouseEvent& e)
{
    if (e.mouseWasClicked() && getLocalBounds().contains(e.getPosition()) && owner.copyToClipboard)
        owner.copyToClipboard(owner.info.summary());
}

void VersionModal::CommitCopy::paint(juce::Graphics& g)
{
    const bool hovered = isMouseOver();
    const auto font = GunmetalLookAndFeel::font(12.5f, false);
    const float tw = textWidth(font, owner.info.commit);
    const float h = static_cast<float>(getHeight());
    g.setColour(hovered ? Colours::text : Colours::textDim);
    g.setFont(font);
    g.drawText(owner.info.commit,
               juce::Rectangle<float>(2.0f, 0.0f, std::max(0.0f, static_cast<float>(getWidth()) - 2.0f), h),
               juce::Justification::centredLeft, false);

    // Copy: the front square outlined, the one behind it shown by its two visible edges.
    constexpr float side = 6.8f, shift = 3.2f;
    // Side and shift add up to 10, so at a height of 22 the icon starts at 6 and ends at 16. Its
    // right edge is the text width plus 20, within the plus 22 that resized allows.
    const float x = 2.0f + tw + 8.0f, y = (h - side - shift) / 2.0f;
    g.setColour(hovered ? Colours::text : Colours::textDim.withAlpha(static_cast<juce::uint8>(0xBF)));
    g.drawRoundedRectangle(x, y + shift, side, side, 1.5f, 1.2f);
    juce::Path back;
    // The rear outline stops 0.6, half the line's thickness, short of the front square at both
    // ends, so its strokes do not run into the front square's interior.
    back.startNewSubPath(x + shift, y + shift - 0.6f);
    back.lineTo(x + shift, y);
    back.lineTo(x + shift + side, y);
    back.lineTo(x + shift + side, y + side);
    back.lineTo(x + side + 0.6f, y + side);
    g.strokePath(back,
                 juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

VersionModal::VersionModal(VersionInfo i) : info(std::move(i))
{
    setWantsKeyboardFocus(true);
    setTitle(info.name + " version " + info.version);
    // These are defaults for hooks that can be replaced, for example to record what would be
    // copied or opened. The click handlers test them for being empty before calling.
    copyToClipboard = [](const juce::String& text) { juce::SystemClipboard::copyTextToClipboard(text); };
    openUrl = [](const juce::URL& url) { return url.launchInDefaultBrowser(); };

    closeButton.bare = true;
    closeButton.setTooltip("Close");
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    copyButton.setTooltip("Copy every setting as text, to paste into a bug report or a chat");
    copyButton.onClick = [this] { copySettings(); };

    addAndMakeVisible(link);
    addAndMakeVisible(closeButton);
    addChildComponent(commitCopy);
    // With no commit there is nothing to copy from this child, so it stays hidden; rowsHeight and
    // paint drop the row under the same condition.
    commitCopy.setVisible(info.commit.isNotEmpty());
    // Added hidden. copySettings also does nothing until settingsText is set.
    addChildComponent(copyButton);
}

VersionModal::~VersionModal()
{
    stopTimer();
}

int VersionModal::rowsHeight() const
{
    // Two rows take 44, and a commit adds a third for 66, which makes the card 282 or 304 high.
    return rowHeight * (2 + (info.commit.isNotEmpty() ? 1 : 0));
}

juce::Rectangle<int> VersionModal::card() const
{
    const int h = 238 + rowsHeight();
    return {(getWidth() - cardWidth) / 2, (getHeight() - h) / 2, cardWidth, h};
}

void VersionModal::copySettings()
{
    if (!settingsText)
        return;
    if (copyToClipboard)
        copyToClipboard(info.summary() + "\n" + settingsText());
    // The label confirms the click for 1.5 seconds. A further click restarts the timer, so the
    // full time runs again from the last copy.
    copyButton.setButtonText("COPIED");
    startTimer(1500);
}

void VersionModal::timerCallback()
{
    // The timer would repeat by itself; stopping it here makes it fire once per copy.
    stopTimer();
    copyButton.setButtonText("COPY SETTINGS");
}

void VersionModal::mouseDown(const juce::MouseEvent& e)
{
    if (!card().contains(e.getPosition()) && onClose)
        onClose();
}

void VersionModal::parentHierarchyChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}

bool VersionModal::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Return closes the card just as Escape does. Other keys are left for the parent components.
    if ((code != juce::KeyPress::escapeKey && code != juce::KeyPress::returnKey) || !isPlainKey(key))
        return false;
    if (onClose)
        onClose();
    return true;
}

void VersionModal::paint(juce::Graphics& g)
{
    const auto c = card();
    const int x = c.getX(), y = c.getY(), rows = rowsHeight();
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    drawOverlayCard(g, *this, c);

    const auto grid = PixelGrid::of(*this, g);
    const auto wordFont = GunmetalLookAndFeel::spacedFont(10.5f, true, 4.5f);
    const float ww = textWidth(wordFont, wordmark);
    // Mark, gap and wordmark are centred as one group on 170, half the card's width, and the start
    // is rounded to a whole unit. With the card at 190 and a wordmark 90 wide, 190 + 170 - 58.27 =
    // 301.73 becomes 302.
    const float mx = std::round(fx + 170.0f - (ww + markAndGap) / 2.0f);
    drawQuenlidMark(g, {mx, fy + 26.0f, markWidth, 18.0f}, Colours::textDim, &grid);
    g.setColour(Colours::textDim);
    g.setFont(wordFont);
    g.drawText(wordmark, juce::Rectangle<float>(mx + markAndGap, fy + 26.0f, ww, 18.0f),
               juce::Justification::centredLeft, false);

    g.setColour(accentOf(*this));
    g.setFont(GunmetalLookAndFeel::spacedFont(28.0f, true, 6.0f));
    g.drawText(info.name, x, y + 54, cardWidth, 34, juce::Justification::centred, false);
    g.setColour(Colours::textDim.withAlpha(static_cast<juce::uint8>(0xCC)));
    g.setFont(GunmetalLookAndFeel::spacedFont(10.5f, false, 2.5f));
    g.drawText(info.kind, x, y + 90, cardWidth, 16, juce::Justification::centred, true);
    g.setColour(Colours::outline.withAlpha(static_cast<juce::uint8>(0x99)));
    g.fillRect(x + 28, y + 124, 284, 1);

    struct Row
    {
        const char* label;
        juce::String value;
    };
    std::vector<Row> rowsShown{{"VERSION", info.version}};
    // The value is left empty because commitCopy draws the commit over this row; printing it here
    // too would double the text.
    if (info.commit.isNotEmpty())
        rowsShown.push_back({"BUILD", {}});
    rowsShown.push_back({"FORMAT", info.build});
    int rowY = y + 136;
    for (const auto& row : rowsShown)
    {
        g.setColour(Colours::textDim.withAlpha(static_cast<juce::uint8>(0xBF)));
        g.setFont(GunmetalLookAndFeel::spacedFont(9.5f, true, 1.4f));
        g.drawText(row.label, x, rowY, 150, rowHeight, juce::Justification::centredRight, false);
        if (row.value.isNotEmpty())
        {
            g.setColour(Colours::textDim);
            g.setFont(GunmetalLookAndFeel::font(12.5f, false));
            g.drawText(row.value, x + 166, rowY, 174, rowHeight, juce::Justification::centredLeft, true);
        }
        rowY += rowHeight;
    }
    // Checks that the rows drawn match rowsHeight, which the card's height and the positions in
    // resized depend on. A new row has to be added in both places.
    jassert(rowY == y + 136 + rows);

    const auto leadFont = GunmetalLookAndFeel::font(12.0f, false);
    const auto lead = info.legal + dot;
    const int leadWidth = ceilWidth(leadFont, lead);
    g.setColour(Colours::textDim.withAlpha(static_cast<juce::uint8>(0xCC)));
    g.setFont(leadFont);
    // The text ends where the link's own text begins, 4 units inside its bounds, so the two read
    // as one line. The extra unit of width is a margin against cutting off the last character.
    g.drawText(lead, link.getX() + 4 - leadWidth, link.getY(), leadWidth + 1, link.getHeight(),
               juce::Justification::centredLeft, false);
}

void VersionModal::resized()
{
    const auto c = card();
    const int x = c.getX(), y = c.getY(), rows = rowsHeight();
    // Measured from the longer of the button's two labels, so switching to "COPIED" needs no new
    // layout.
    const int bw = ceilWidth(GunmetalLookAndFeel::spacedFont(12.0f, true, 1.0f), "COPY SETTINGS") + 40;
    copyButton.setBounds(x + 170 - bw / 2, y + rows + 152, bw, 28);
    closeButton.setBounds(x + 306, y + 10, 24, 24);
    const int w1 = ceilWidth(GunmetalLookAndFeel::font(12.0f, false), info.legal + dot);
    const int lw = ceilWidth(GunmetalLookAndFeel::font(12.0f, true), site().getDomain()) + 23;
    // Centres the legal text and the link together on x + 170. With w1 = 100 and lw = 84 the pair
    // is 180 wide: the text starts at x + 80, the link's bounds at x + 176, and the link ends at x
    // + 260.
    link.setBounds(x + 166 + w1 - (w1 + lw - 4) / 2, y + rows + 198, lw, 20);
    // Lies over the second row, at 136 + 22 = 158. Its text is inset by 2, so it lines up with the
    // other values at x + 166.
    commitCopy.setBounds(x + 164, y + 158,
                         ceilWidth(GunmetalLookAndFeel::font(12.5f, false), info.commit) + 22, 22);
}
} // namespace plx
