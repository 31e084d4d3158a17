/*
 * Runs a plug-in window whose content is laid out at a fixed design size and then scaled by a
 * transform. The window's width is the source of the scale: setScale changes the bounds, then
 * resized reads the scale back, transforms the content and records it in state. A subclass sets
 * baseScale and scalePercents, calls restoreSize and then attachOpenGLContext. When the window is
 * first shown, one posted check shrinks it if it is too big for its screen. Drags reach the
 * product's hooks through describeDrag and filesDropped, and overlays share one slot guarded by a
 * generation count.
 */
#include "framework/ui/ScalableEditor.h"

#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/OpenGLSupport.h"
#include "framework/ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plx
{
namespace
{
constexpr float minScale = 0.75f;
constexpr float maxScale = 2.0f;
// Room kept free below the window for the host's title bar.
constexpr int screenMargin = 40;

// A function-local static is initialized on first use, so the switch can be set before an editor
// exists. The reference is to the flag itself, which setOpenGLEnabled assigns through.
bool& openGLSwitch()
{
    static bool enabled = true;
    return enabled;
}

// The dragged paths the hooks may look at: one with a malformed byte that the framework's
// string functions would read past the end of can be neither named nor opened, so it is
// left out of the paths, and only its name, mended, is told.
juce::StringArray wholePaths(const juce::StringArray& paths)
{
    juce::StringArray whole;
    for (const auto& path : paths)
        if (hasWholeCharacters(path))
            whole.add(path);
    return whole;
}
} // namespace

// The names of the paths left out, for as long as one hook runs.
struct ScalableEditor::LeftOutOfDrag
{
    // Mends a path before cutting it, so the name is taken from well-formed text: "/kit/a.wav"
    // leaves "a.wav", and a path without a slash stays whole. The destructor clears the same list,
    // so two of these must not overlap on one editor.
    LeftOutOfDrag(ScalableEditor& e, const juce::StringArray& paths) : editor(e)
    {
        editor.unnamedDragged.clear();
        for (const auto& path : paths)
            if (!hasWholeCharacters(path))
                editor.unnamedDragged.add(wellFormedText(path).fromLastOccurrenceOf("/", false, false));
    }
    ~LeftOutOfDrag() { editor.unnamedDragged.clear(); }

    ScalableEditor& editor;
};

juce::String ScalableEditor::describeDrag(const juce::StringArray& files)
{
    if (!fileDrop.describe)
        return {};
    // A named local, not a temporary: it has to outlive the hook call in the return statement, or
    // unnamedDragged would be empty while describe runs. The hook is called even when wholePaths
    // leaves nothing, so it can still explain a refusal.
    const LeftOutOfDrag leftOut(*this, files);
    return fileDrop.describe(wholePaths(files));
}

ScalableEditor::Content::Content(ScalableEditor& o) : owner(o) {}

void ScalableEditor::Content::paint(juce::Graphics& g)
{
    owner.paintContent(g);
}

void ScalableEditor::Content::resized()
{
    owner.layoutContent();
}

void ScalableEditor::Dimmer::paint(juce::Graphics& g)
{
    g.fillAll(Colours::background.withAlpha(static_cast<juce::uint8>(0x80)));
}

void ScalableEditor::DropOverlay::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0x99000000));

    const auto* look = dynamic_cast<const GunmetalLookAndFeel*>(&getLookAndFeel());
    const auto accent = look != nullptr ? look->accent.primary : Colours::text;
    // In a 720 by 530 overlay the box is 640 by 410. The clamps keep a very small component from
    // giving a negative size.
    const juce::Rectangle<float> box(40.0f, 60.0f, static_cast<float>(std::max(0, getWidth() - 80)),
                                     static_cast<float>(std::max(0, getHeight() - 120)));
    g.setColour(Colours::background.withAlpha(static_cast<juce::uint8>(0xF7)));
    g.fillRoundedRectangle(box, 12.0f);
    g.setColour(accent.withAlpha(static_cast<juce::uint8>(0x0F)));
    g.fillRoundedRectangle(box, 12.0f);

    juce::Path outline, dashed;
    outline.addRoundedRectangle(box, 12.0f);
    const float dashes[] = {8.0f, 6.0f};
    // createDashedStroke yields the outline of the dashes, already 2 units thick, so the result is
    // filled and not stroked.
    juce::PathStrokeType(2.0f).createDashedStroke(dashed, outline, dashes, 2);
    g.setColour(accent);
    g.fillPath(dashed);

    const int newline = text.indexOfChar('\n');
    const auto headline = newline < 0 ? text : text.substring(0, newline);
    const auto rest = newline < 0 ? juce::String() : text.substring(newline + 1);
    const int bw = std::max(0, juce::roundToInt(box.getWidth()) - 60);
    const int bh = std::max(0, juce::roundToInt(box.getHeight()));

    g.setColour(Colours::text);
    g.setFont(GunmetalLookAndFeel::font(22.0f, true));
    // A second part moves the headline up by 18. With a box height of 410 the headline then spans
    // 230 to 264 and the smaller text starts at 267; alone, the headline starts at 248.
    g.drawFittedText(headline, {70, 60 + (bh - 34) / 2 - (rest.isNotEmpty() ? 18 : 0), bw, 34},
                     juce::Justification::centred, 1);
    if (rest.isNotEmpty())
    {
        g.setColour(Colours::textDim);
        g.setFont(GunmetalLookAndFeel::font(13.5f, false));
        g.drawFittedText(rest, {70, 82 + (bh - 40) / 2, bw, 40}, juce::Justification::centredTop, 2);
    }
}

// Nothing is sized here: a layoutContent call made during this constructor could not reach the
// subclass's override.
ScalableEditor::ScalableEditor(juce::AudioProcessor& processor, juce::ValueTree s)
    : juce::AudioProcessorEditor(processor), state(std::move(s)), content(*this)
{
    addAndMakeVisible(content);
    for (auto* layer : {static_cast<juce::Component*>(&dimmer), static_cast<juce::Component*>(&dropOverlay)})
    {
        // Both layers let clicks through to the controls beneath them, and stay hidden until shown
        // because addChildComponent does not make them visible.
        layer->setInterceptsMouseClicks(false, false);
        content.addChildComponent(layer);
    }
}

ScalableEditor::~ScalableEditor()
{
    // The context is detached first, so that it no longer draws the window when the overlay and
    // the other components are destroyed.
    openGLContext.detach();
    modal.reset();
}

float ScalableEditor::getScale() const
{
    return getWidth() > 0 ? static_cast<float>(getWidth()) / static_cast<float>(designWidth) : 1.0f;
}

void ScalableEditor::setScale(float scale)
{
    const float s = juce::jlimit(minScale, maxScale, scale);
    // At 1.25 the default design gives 900 by 662, since 662.5 rounds to the even number. getScale
    // divides the rounded width, so the scale read back can differ slightly from the one asked
    // for.
    setBounds(getX(), getY(), juce::roundToInt(static_cast<float>(designWidth) * s),
              juce::roundToInt(static_cast<float>(designHeight) * s));
}

float ScalableEditor::scaleForPercent(int percent) const
{
    return baseScale * (static_cast<float>(percent) / 100.0f);
}

bool ScalableEditor::fitsScreenAt(float scale) const
{
    // A window that is not showing has no useful screen position, so nullopt asks for the primary
    // display instead.
    const auto area = ScreenArea::userAreaFor(isShowing() ? std::optional(getScreenBounds()) : std::nullopt);
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return true;
    // With the default design, a scale of 1.5 needs an area at least 1080 wide and 795 + 40 = 835
    // high.
    return juce::roundToInt(static_cast<float>(designWidth) * scale) <= area.getWidth() &&
           juce::roundToInt(static_cast<float>(designHeight) * scale) + screenMargin <= area.getHeight();
}

float ScalableEditor::defaultScale() const
{
    if (!settingsProvider)
        return baseScale;
    auto& settings = settingsProvider();
    if (!settings.containsKey("defaultUiScale"))
        return baseScale;
    // Read safely: the file is anyone's to edit, and the framework's reading of a number
    // overflows on a long exponent.
    const double stored = plx::readNumber(settings.getValue("defaultUiScale"));
    return std::isfinite(stored) ? static_cast<float>(juce::jlimit<double>(minScale, maxScale, stored))
                                 : baseScale;
}

void ScalableEditor::restoreSize()
{
    // Read before the limits apply: constraining the unsized window resizes it, and that
    // resize writes "uiScale". A stored value that is no finite number (a damaged or
    // hand-edited state) would pass the clamp and size the window to nothing.
    const auto stored = state.isValid() ? state.getProperty("uiScale") : juce::var();
    // NaN stands for a missing property, so the single isfinite test below sends both missing and
    // damaged values to defaultScale.
    const double storedScale =
        stored.isVoid() ? std::numeric_limits<double>::quiet_NaN() : plx::numberOf(stored);
    const float initial = std::isfinite(storedScale)
                              ? static_cast<float>(juce::jlimit<double>(minScale, maxScale, storedScale))
                              : defaultScale();

    const auto side = [](int design, float scale) {
        return juce::roundToInt(static_cast<float>(design) * scale);
    };
    setResizable(true, true);
    // For the default design the limits are 540 by 398 and 1440 by 1060. They are rounded the same
    // way as in setScale, so its smallest and largest windows lie exactly on them.
    setResizeLimits(side(designWidth, minScale), side(designHeight, minScale), side(designWidth, maxScale),
                    side(designHeight, maxScale));
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio(static_cast<double>(designWidth) /
                                         static_cast<double>(designHeight));
    setScale(initial);
}

void ScalableEditor::attachOpenGLContext()
{
    if (isOpenGLEnabled() && openGLIsAvailable())
        openGLContext.attachTo(*this);
}

void ScalableEditor::setOpenGLEnabled(bool enabled)
{
    openGLSwitch() = enabled;
}

bool ScalableEditor::isOpenGLEnabled()
{
    return openGLSwitch();
}

void ScalableEditor::showModal(std::unique_ptr<juce::Component> overlay)
{
    // The old overlay is kept until the slot holds the new one, so its destructor runs with the
    // slot already updated. Raising the generation also voids a delete posted by closeModal. A
    // null overlay just empties the slot.
    auto previous = std::move(modal);
    modal = std::move(overlay);
    ++modalGeneration;
    previous.reset();
    if (modal == nullptr)
        return;
    modal->setVisible(true);
    content.addAndMakeVisible(*modal);
    modal->setBounds(0, 0, designWidth, designHeight);
    modal->toFront(true);
}

void ScalableEditor::closeModal()
{
    if (modal == nullptr)
        return;
    modal->setVisible(false);
    // The delete is posted because the request can come from the overlay's own mouse or key
    // handler, which still has to return. The safe pointer covers an editor destroyed in the
    // meantime. If the post carries generation 4 and showModal has since made it 5, the new
    // overlay stays.
    juce::MessageManager::callAsync(
        [editor = juce::Component::SafePointer<ScalableEditor>(this), generation = modalGeneration] {
            if (editor != nullptr && editor->modal != nullptr && editor->modalGeneration == generation)
                editor->modal.reset();
        });
}

void ScalableEditor::setFileDrop(FileDrop pair)
{
    fileDrop = std::move(pair);
}

void ScalableEditor::visibilityChanged()
{
    fitToScreenOnce();
}

void ScalableEditor::parentHierarchyChanged()
{
    fitToScreenOnce();
}

void ScalableEditor::fitToScreenOnce()
{
    if (fittedOnce || !isShowing())
        return;
    // Set before posting, because visibilityChanged and parentHierarchyChanged can both arrive
    // while the window appears, and the second must not post another fit.
    fittedOnce = true;
    juce::MessageManager::callAsync([editor = juce::Component::SafePointer<ScalableEditor>(this)] {
        if (editor != nullptr)
            editor->fitToScreen();
    });
}

void ScalableEditor::fitToScreen()
{
    const float s0 = getScale();
    if (fitsScreenAt(s0))
        return;
    const int current = juce::roundToInt(s0 / baseScale * 100.0f);
    // Walks the ascending steps backward to find the largest smaller one that fits. With the
    // defaults at 200 % and a 1440 by 800 area, 150 needs a height of 835 and fails, while 125
    // needs 662 + 40 = 702 and is taken.
    for (int i = scalePercents.size(); --i >= 0;)
    {
        const int p = scalePercents[i];
        if (p >= current)
            continue;
        if (fitsScreenAt(scaleForPercent(p)))
        {
            setScale(scaleForPercent(p));
            return;
        }
    }
    // No smaller step fits, so the window takes the lowest scale, even if that still exceeds the
    // screen.
    setScale(minScale);
}

void ScalableEditor::resized()
{
    const float s = getScale();
    content.setTransform(juce::AffineTransform::scale(s));
    content.setBounds(0, 0, designWidth, designHeight);
    if (state.isValid())
        state.setProperty("uiScale", static_cast<double>(s), nullptr);
    // The order matters: the dimmer is raised first and the overlay after it, so the overlay ends
    // up above the shade. Passing false leaves the keyboard focus where it is.
    dimmer.toFront(false);
    if (modal != nullptr)
        modal->toFront(false);
}

bool ScalableEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return describeDrag(files).isNotEmpty();
}

void ScalableEditor::fileDragEnter(const juce::StringArray& files, int, int)
{
    // isInterestedInFileDrag asks the same hook, so describe has to tolerate repeated calls during
    // one drag.
    dropOverlay.text = describeDrag(files);
    dropOverlay.setBounds(0, 0, designWidth, designHeight);
    dropOverlay.setVisible(dropOverlay.text.isNotEmpty());
    dropOverlay.toFront(false);
    dropOverlay.repaint();
}

void ScalableEditor::fileDragExit(const juce::StringArray&)
{
    dropOverlay.setVisible(false);
    dropOverlay.text.clear();
}

void ScalableEditor::filesDropped(const juce::StringArray& files, int, int)
{
    // Takes the hint away before the hook runs, and also when no handler is installed.
    fileDragExit(files);
    if (!fileDrop.handle)
        return;
    const LeftOutOfDrag leftOut(*this, files);
    fileDrop.handle(wholePaths(files));
}
} // namespace plx
