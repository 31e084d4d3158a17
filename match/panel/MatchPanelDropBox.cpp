/*
 * Takes audio files for the two boxes of the match panel, one for the dry bounce and one for the
 * reverb bounce, and draws each box. A path comes in by drop, by the file chooser or through
 * addFiles, is loaded into a Loaded, and reaches its box through deliver. After that a box holds
 * either a clip or an error, never both, and paint picks its layout from that. Whenever this
 * changes, onChange is called last, so the listener sees the box as it now stands.
 */
#include "framework/presets/PresetFiles.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "match/clips/AudioFiles.h"
#include "match/panel/MatchPanel.h"
#include "ui/look/Palette.h"

namespace
{
// A path with a malformed byte that the framework's string functions would read past the
// end of is never taken.
bool acceptable(const juce::String& path)
{
    // The whole-character test must stay first: && stops there, so a malformed path never reaches
    // the two tests that look into the string.
    return plx::hasWholeCharacters(path) &&
           (sorvan::match::isClipArchive(path) || sorvan::match::isMatchAudioFile(path));
}

// The outcome of one load before any box has it: clip counts only where ok is true, error only
// where it is false.
struct Loaded
{
    juce::String path;
    bool ok = false;
    MatchClip clip;
    juce::String error;
};

// Touches no box, so addFiles can compare a clip's tail with those already held before choosing
// where it goes.
Loaded loadPath(const juce::String& path)
{
    Loaded l;
    l.path = path;
    l.ok = MatchClip::load(juce::File(path), l.clip, l.error);
    return l;
}

// A failed load goes through setError, which also drops the clip the box had.
void deliver(MatchPanel::DropBox& box, Loaded&& loaded)
{
    if (!loaded.ok)
    {
        box.setError(loaded.error);
        return;
    }
    // A new shared clip replaces the old pointer and the old clip is never written to: a job
    // started with it goes on reading the same audio.
    box.clip = std::make_shared<const MatchClip>(std::move(loaded.clip));
    box.error = {};
    box.repaint();
    if (box.onChange)
        box.onChange();
}
} // namespace

MatchPanel::DropBox::DropBox(juce::String captionText, juce::String promptText)
    : caption(std::move(captionText)), prompt(std::move(promptText))
{
    setTooltip(
        "Drop a WAV, AIFF or FLAC file here (or a clip dragged out of Bitwig), or click to choose one");
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

MatchPanel::DropBox::~DropBox() = default;

void MatchPanel::DropBox::loadFile(const juce::File& file)
{
    deliver(*this, loadPath(file.getFullPathName()));
}

// With an empty text the box ends up empty and paint shows the prompt again.
void MatchPanel::DropBox::setError(const juce::String& text)
{
    clip.reset();
    error = text;
    repaint();
    if (onChange)
        onChange();
}

bool MatchPanel::DropBox::isInterestedInFileDrag(const juce::StringArray& files)
{
    if (!isEnabled())
        return false;
    // One usable file among those dragged is enough; filesDropped leaves out the rest.
    for (const auto& f : files)
        if (acceptable(f))
            return true;
    return false;
}

void MatchPanel::DropBox::fileDragEnter(const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void MatchPanel::DropBox::fileDragExit(const juce::StringArray&)
{
    hover = false;
    repaint();
}

void MatchPanel::DropBox::filesDropped(const juce::StringArray& files, int, int)
{
    hover = false;
    juce::StringArray accepted;
    for (const auto& f : files)
        if (acceptable(f))
            accepted.add(f);
    // The list is passed on unfiltered, so its receiver has to filter it again, as addFiles does.
    // With no onManyFiles set, only the first accepted file is loaded.
    if (accepted.size() >= 2 && onManyFiles)
    {
        repaint();
        onManyFiles(files);
        return;
    }
    if (accepted.isEmpty())
    {
        // The hover look has just been switched off; the paths that return early must repaint
        // themselves, while loadFile ends in a repaint.
        repaint();
        return;
    }
    loadFile(juce::File(accepted[0]));
}

void MatchPanel::DropBox::mouseUp(const juce::MouseEvent& e)
{
    if (!isEnabled() || !getLocalBounds().contains(e.getPosition()))
        return;
    // launchAsync returns at once, so the chooser is kept in a member to outlive this call.
    chooser = std::make_unique<juce::FileChooser>("Choose the " + caption.toLowerCase() + " bounce",
                                                  juce::File(), sorvan::match::matchFilePatterns());
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [box = juce::Component::SafePointer<DropBox>(this)](const juce::FileChooser& fc) {
                             // The box may be gone by the time the dialog closes, hence the
                             // SafePointer. A cancelled dialog gives an empty path, and the box
                             // keeps what it had.
                             const auto file = fc.getResult();
                             if (box != nullptr && file.getFullPathName().isNotEmpty())
                                 box->loadFile(file);
                         });
}

void MatchPanel::DropBox::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto r = juce::Rectangle<int>(1, 1, std::max(w - 2, 0), std::max(h - 2, 0)).toFloat();
    const auto accent = plx::Accents::sorvan.primary;

    if (clip != nullptr || hover)
    {
        g.setColour(studio::well.withAlpha(juce::uint8(clip != nullptr ? 0xB2 : 0x80)));
        g.fillRoundedRectangle(r, 6.0f);
    }

    // line2 brightened by a quarter: each channel moves 20 % of the way to white.
    const auto brighter = [](juce::uint8 v) { return juce::uint8(255 - int(0.8 * (255 - v))); };
    const auto line = juce::Colour(brighter(studio::line2.getRed()), brighter(studio::line2.getGreen()),
                                   brighter(studio::line2.getBlue()), studio::line2.getAlpha());
    g.setColour(hover ? accent : line);
    // Hovering shows the dashed accent outline even over a loaded clip, as a drop would replace
    // it.
    if (clip != nullptr && !hover)
    {
        g.drawRoundedRectangle(r, 6.0f, 1.0f);
    }
    else
    {
        juce::Path outline, dashed;
        outline.addRoundedRectangle(r, 6.0f);
        const float dashes[] = {5.0f, 4.0f};
        juce::PathStrokeType(1.2f).createDashedStroke(dashed, outline, dashes, 2);
        g.fillPath(dashed);
    }

    // Heights are handed out from the top, each capped by what is left, so a low box squeezes its
    // lower rows to nothing instead of going negative. At h = 100: available 82, caption 14, rest
    // 68, y1 23.
    const int available = std::max(h - 18, 0);
    const int captionHeight = std::min(available, 14);
    const int rest = available - captionHeight;
    const int y1 = 9 + captionHeight;
    const int textWidth = std::max(w - 28, 0);

    g.setColour(plx::Colours::textDim);
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.4f));
    g.drawText(caption, 14, 9, textWidth, captionHeight, juce::Justification::centredLeft, true);

    if (clip != nullptr)
    {
        const int nameHeight = std::min(rest, 19);
        g.setColour(plx::Colours::text);
        g.setFont(plx::GunmetalLookAndFeel::font(14.0f, false));
        g.drawText(clip->name, 14, y1, textWidth, nameHeight, juce::Justification::centredLeft, true);

        const auto& audio = clip->audio;
        auto info = seconds(double(audio.left.size()) / audio.sampleRate) +
                    juce::String::fromUTF8(" \xc2\xb7 ") + sorvan::match::kiloHertz(audio.sampleRate);
        if (clip->truncated)
            info << juce::String::fromUTF8(" \xc2\xb7 first ") << juce::String(int(MatchClip::longestSeconds))
                 << " s used";
        const int infoHeight = std::min(rest - nameHeight, 15);
        g.setColour(studio::textFaint);
        g.setFont(plx::GunmetalLookAndFeel::font(11.5f, false));
        g.drawText(info, 14, y1 + nameHeight, textWidth, infoHeight, juce::Justification::centredLeft, true);

        // With rest 68, name 19 and info 15, the wave gets 30, its centre at 23 + 19 + 15 + 2 + 15
        // = 74.
        const int waveHeight = std::max(rest - nameHeight - infoHeight - 4, 0);
        const float centre = float(y1 + nameHeight + infoHeight + 2) + float(waveHeight) / 2.0f;
        const auto n = clip->overview.size();
        g.setColour(accent.withAlpha(juce::uint8(0xBF)));
        for (size_t i = 0; i < n; ++i)
        {
            const float x = 14.0f + float(textWidth) * float(i) / float(n);
            // At least half a pixel each way, so silence still draws a thin line. An empty
            // overview skips the loop and its divisions by n.
            const float half = std::max(clip->overview[i] * float(waveHeight) / 2.0f, 0.5f);
            g.fillRect(juce::Rectangle<float>(
                x, centre - half, std::max(float(textWidth) / float(n) - 0.6f, 1.0f), 2.0f * half));
        }
        return;
    }

    const int messageHeight = std::min(rest, 34);
    g.setColour(error.isNotEmpty() ? plx::Accents::warningRed
                                   : plx::Colours::text.withAlpha(juce::uint8(0xBF)));
    g.setFont(plx::GunmetalLookAndFeel::font(13.0f, false));
    g.drawFittedText(error.isNotEmpty() ? error : prompt, {14, y1, textWidth, messageHeight},
                     juce::Justification::centredLeft, 2, 0.9f);
    g.setColour(studio::textFaint);
    g.setFont(plx::GunmetalLookAndFeel::font(11.5f, false));
    g.drawText("or click to choose a file", 14, y1 + messageHeight, textWidth,
               std::min(rest - messageHeight, 16), juce::Justification::centredLeft, true);
}

void MatchPanel::addFiles(const juce::StringArray& paths)
{
    // While a job exists the boxes keep the clips it was started with.
    if (job != nullptr)
        return;
    juce::StringArray accepted;
    for (const auto& p : paths)
        if (acceptable(p) && accepted.size() < 2)
            accepted.add(p);
    if (accepted.isEmpty())
        return;

    if (accepted.size() == 1)
    {
        // Without a hint the first empty box is filled, DRY before REVERB.
        DropBox* fallback = !dryBox->clip ? dryBox.get() : !wetBox->clip ? wetBox.get() : dryBox.get();
        auto loaded = loadPath(accepted[0]);
        const int hint = nameHint(juce::File(accepted[0]).getFileName());
        DropBox* target = fallback;
        // A negative hint means dry, a positive one reverb, and either outranks an empty box.
        if (hint < 0)
            target = dryBox.get();
        else if (hint > 0)
            target = wetBox.get();
        else if (loaded.ok && dryBox->clip && wetBox->clip)
            target = dryBox->clip->tailSeconds >= loaded.clip.tailSeconds ? dryBox.get() : wetBox.get();
        deliver(*target, std::move(loaded));
        return;
    }

    auto a = loadPath(accepted[0]);
    auto b = loadPath(accepted[1]);
    const int hintA = nameHint(juce::File(accepted[0]).getFileName());
    const int hintB = nameHint(juce::File(accepted[1]).getFileName());
    // The bounce with the longer audible tail is taken for the one through the reverb.
    const bool aIsWet =
        hintA != hintB ? hintA > hintB : a.ok && b.ok && a.clip.tailSeconds > b.clip.tailSeconds;
    // onChange runs after each delivery, so on the first call the other box still holds its
    // earlier content.
    deliver(aIsWet ? *wetBox : *dryBox, std::move(a));
    deliver(aIsWet ? *dryBox : *wetBox, std::move(b));
}
