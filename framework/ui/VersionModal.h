#pragma once

// The about overlay: the maker's mark and wordmark, the product's name and kind, version,
// build revision and plug-in format, a button that copies every setting as text, the
// revision line that copies a one-line summary, and a link to the maker's site. It lives
// in the editor's modal slot; the clipboard and the browser go through replaceable hooks.
// Message thread only.

#include "framework/ui/IconButton.h"
#include "framework/ui/PixelGrid.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace plx
{
/** " · ": the separator of the version texts. */
inline const juce::String dot{juce::CharPointer_UTF8(" \xc2\xb7 ")};

/** What the about overlay shows. */
struct VersionInfo
{
    juce::String name;
    juce::String kind;
    juce::String version;
    /** Plug-in format and word size, e.g. "VST3 · 64-bit". */
    juce::String build;
    /** Source revision of the build; may be empty. */
    juce::String commit;
    /** The short legal notice before the web link. */
    juce::String legal;

    /** name, version and build joined, then the commit when known. */
    juce::String summary() const;
};

/** The format name of a hosting wrapper type ("VST3", "LV2", "Standalone", …; "Plugin"
    for unknown types). */
juce::String formatName(juce::AudioProcessor::WrapperType type);

/** The version and revision this build was made from. */
juce::String buildVersion();
juce::String buildCommit();

/** Paints the maker's mark fitted into area, centred; with a grid, its bar lands on whole
    device pixels. */
void drawQuenlidMark(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                     const PixelGrid* grid);

class VersionModal : public juce::Component, public juce::Timer
{
public:
    /** The maker's web address, opened by the link. */
    static const juce::URL& site();

    /** The link to the maker's site, under the card. */
    class Link : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit Link(VersionModal& owner);
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        VersionModal& owner;
    };

    /** The revision on the BUILD row; a click copies the version summary. */
    class CommitCopy : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit CommitCopy(VersionModal& owner);
        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        VersionModal& owner;
    };

    explicit VersionModal(VersionInfo info);
    ~VersionModal() override;

    /** The card in overlay coordinates. */
    juce::Rectangle<int> card() const;
    /** The summary, a newline and the settings text to the clipboard; the button reads
        "COPIED" for 1.5 s after the last press. */
    void copySettings();

    void mouseDown(const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    /** Asked to close the overlay; the header sets it to the editor's closeModal. */
    std::function<void()> onClose;
    /** Puts text on the clipboard; the system clipboard by default. */
    std::function<void(const juce::String&)> copyToClipboard;
    /** Opens a web address; the default web browser by default. */
    std::function<bool(const juce::URL&)> openUrl;
    const VersionInfo info;
    Link link{*this};
    CommitCopy commitCopy{*this};
    IconButton closeButton{"Close", Icon::close};
    juce::TextButton copyButton{"COPY SETTINGS"};
    /** The settings listing; the copy button shows only when set. */
    std::function<juce::String()> settingsText;

private:
    /** Height of the rows block: VERSION, FORMAT and, with a commit, BUILD. */
    int rowsHeight() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VersionModal)
};
} // namespace plx
