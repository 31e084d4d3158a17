#pragma once

// The maker's editor base. Everything a product shows lives in `content`, a component of
// the fixed design size that a pure scale transform stretches over the window, so a
// product lays out once, in design units, and every scale is only a transform. The window
// size is the design size times the scale (clamped to 0.75 … 2.0, rounded half to even);
// size steps are percentages of `baseScale`. On top of the content: one modal slot for
// overlays, a dimmer, a hint while files are dragged over the window with a chain of drop
// handlers, and the OpenGL context that draws the window. Message thread only.

#include "framework/ui/ScreenArea.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>
#include <memory>

namespace plx
{
class ScalableEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget
{
public:
    /** The design-size child that holds everything the window shows. */
    class Content : public juce::Component
    {
    public:
        explicit Content(ScalableEditor& owner);
        void paint(juce::Graphics&) override;
        void resized() override;

        ScalableEditor& owner;
    };

    /** A shade over part of the content; the product places and shows it. */
    class Dimmer : public juce::Component
    {
    public:
        void paint(juce::Graphics&) override;
    };

    /** The hint shown while files are dragged over the window: a headline, and below it
        the text after the first newline. */
    class DropOverlay : public juce::Component
    {
    public:
        void paint(juce::Graphics&) override;

        juce::String text;
    };

    /** A pair of file-drop hooks. describe gives the hint for the dragged files' full paths
        (empty: not wanted); handle takes a drop. Either may be empty. Paths with malformed
        bytes beyond whole characters (hasWholeCharacters) never reach them: while a hook
        runs, unnamedDragged holds those files' names instead. */
    struct FileDrop
    {
        std::function<juce::String(const juce::StringArray& paths)> describe;
        std::function<void(const juce::StringArray& paths)> handle;
    };

    /** Sets no window size: the subclass calls restoreSize at the end of its construction. */
    ScalableEditor(juce::AudioProcessor& processor, juce::ValueTree state);
    ~ScalableEditor() override;

    /** Paint and lay out the product's content in design coordinates. layoutContent runs
        once, when the content first gets its size; later scale changes only transform it. */
    virtual void paintContent(juce::Graphics&) {}
    virtual void layoutContent() {}

    /** Window width over design width; 1 while the window has no width. */
    float getScale() const;
    /** Clamps to 0.75 … 2.0 and resizes the window in place to the design size times scale. */
    void setScale(float scale);
    /** The scale of a size step: baseScale × (percent / 100), the ratio in single precision. */
    float scaleForPercent(int percent) const;
    /** Whether the window at this scale, plus 40 px, fits the user area of its display
        (the primary one while not showing); true when no display is known. */
    bool fitsScreenAt(float scale) const;
    /** Restores the instance's scale ("uiScale" in state), else the saved default
        ("defaultUiScale" in the settings), else baseScale; makes the window resizable with
        the fixed aspect ratio. A stored scale that is not a finite number counts as absent.
        Call after setting baseScale and scalePercents. */
    void restoreSize();
    /** The saved default scale, clamped to 0.75 … 2.0: "defaultUiScale" from the settings;
        baseScale without settings or when the stored value is missing or not finite. */
    float defaultScale() const;
    /** Attaches the OpenGL context to the window, unless OpenGL is switched off for the
        process or the display cannot give the window a context. The last step of a subclass's construction, after restoreSize. */
    void attachOpenGLContext();

    /** Switches attaching OpenGL contexts on or off for editors built afterwards (on by
        default); off lets headless tests paint editors into images. Message thread. */
    static void setOpenGLEnabled(bool enabled);
    static bool isOpenGLEnabled();

    /** Puts the overlay into the slot over the whole content with keyboard focus; an
        overlay already there is deleted at once. */
    void showModal(std::unique_ptr<juce::Component> overlay);
    /** Hides the open overlay at once and deletes it on a later turn of the message loop,
        unless another overlay has taken the slot by then. No effect on an empty slot. */
    void closeModal();
    /** Replaces the installed drop hooks. To keep earlier hooks working, copy fileDrop
        first and call the copy for the drops the new pair does not take. */
    void setFileDrop(FileDrop pair);

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    /** The plug-in's state tree; "uiScale" is written into it on every resize. */
    juce::ValueTree state;
    int designWidth = 720, designHeight = 530;
    /** The scale that the size steps call 100 %. */
    float baseScale = 1.0f;
    /** The size steps, ascending, in percent of baseScale. */
    juce::Array<int> scalePercents{75, 100, 125, 150, 200};
    /** The settings shared by all instances ("defaultUiScale"); unset: no saved default. */
    std::function<juce::PropertiesFile&()> settingsProvider;
    /** Set once the one-time fit to the screen has been posted. */
    bool fittedOnce = false;
    Content content;
    Dimmer dimmer;
    DropOverlay dropOverlay;
    FileDrop fileDrop;
    /** While a drop hook runs: the names, mended to well-formed text, of the dragged files
        whose paths it is not handed, so that it can say why they are not taken. Empty
        otherwise. */
    juce::StringArray unnamedDragged;
    /** The open overlay; change it only through showModal and closeModal. */
    std::unique_ptr<juce::Component> modal;
    juce::OpenGLContext openGLContext;

private:
    struct LeftOutOfDrag;

    void fitToScreenOnce();
    void fitToScreen();
    /** The drop hint for the dragged paths, from the describe hook. */
    juce::String describeDrag(const juce::StringArray& files);

    // Counts overlays put into the slot, so a posted delete can tell whether the slot still
    // holds the overlay it was posted for (a new overlay may reuse the old one's address).
    juce::uint64 modalGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScalableEditor)
};
} // namespace plx
