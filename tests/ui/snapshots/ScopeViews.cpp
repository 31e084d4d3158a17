/*
 * Registers a picture of the motion page's scopes after a synthesised phrase has run through the
 * processor. Everything happens in the window's constructor: settings and tab first, then the
 * editor and its scale, and the playing last, because it ticks and paints scopes that belong to
 * the open editor. Time is counted in samples rather than read from a clock, and the scope timers
 * are called by hand, so the phrase doesn't depend on how fast the machine is.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/snapshots/Views.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/SorvanAudioProcessorEditor.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <random>

namespace sorvan::snapshots
{
namespace
{
// Owns a processor and its window; the window goes first.
class PlayingScopes : public juce::Component
{
public:
    PlayingScopes()
    {
        const std::pair<const char*, float> settings[]{{"mod", 0.55f}, {"chorus", 0.45f}, {"decay", 3.0f}};
        for (const auto& [id, v] : settings)
            sorvan::test::setPlain(processor, id, v);
        // Stored before the editor is created, so that it can open on this tab.
        processor.parameters.state.setProperty(studio::tabId, SorvanAudioProcessorEditor::motionTab, nullptr);
        editor.reset(static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
        editor->setScale(editor->scaleForPercent(100));
        addAndMakeVisible(*editor);
        setSize(editor->getWidth(), editor->getHeight());
        play();
    }
    // The editor goes before the processor it was created from.
    ~PlayingScopes() override { editor.reset(); }

private:
    /** A phrase of plucked two-voice chords, left and right apart, through the processor at
        48 kHz. After each 30th of a second the scopes tick as their timers would, and the
        stereo scope paints at the window's pixel scale so its trail fades as on screen. */
    void play()
    {
        constexpr double rate = 48000.0;
        // Four blocks of 400 make 1600 samples, a 30th of a second at 48 kHz, so each tick falls
        // on a block's end.
        constexpr int block = 400;
        processor.prepareToPlay(rate, block);
        auto& stereo = EditorTestAccess::stereoScope(*editor);
        auto& pitch = EditorTestAccess::pitchScope(*editor);
        const double notes[][2]{{220.0, 277.2}, {246.9, 329.6}, {196.0, 293.7}, {261.6, 392.0},
                                {164.8, 246.9}, {220.0, 329.6}, {293.7, 392.0}, {246.9, 370.0}};
        // A fixed seed gives the same clicks on every run.
        std::mt19937 random(31);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        // About 173760 samples. The last block is played whole, which makes 435 blocks or 3.625 s,
        // and the eighth chord starts at 3.5 s.
        const int total = static_cast<int>(3.62 * rate); // ends just after the last chord starts
        for (int start = 0; start < total; start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (start + i) / rate;
                // A new chord starts every half second: t = 1.3 gives note 2, with 0.3 s since its
                // start.
                const int note = static_cast<int>(t / 0.5);
                const double since = t - note * 0.5;
                float left = 0.0f, right = 0.0f;
                // Keeps the index inside the eight chords; a longer phrase would run on in
                // silence.
                if (note < 8)
                {
                    const auto* hz = notes[note];
                    // The second factor ramps up over 2.5 ms (1/400 s), so a chord starts from
                    // zero. The first has fallen to about 0.08 when the next chord takes over.
                    const double env = std::exp(-since * 5.0) * std::min(1.0, since * 400.0);
                    const double a = std::sin(2.0 * juce::MathConstants<double>::pi * hz[0] * since);
                    const double b = std::sin(2.0 * juce::MathConstants<double>::pi * hz[1] * since);
                    // Noise for the first 10 ms, drawn once per sample and added to both sides
                    // alike, so the click sits in the middle while the voices lean left and right.
                    const float click = since < 0.01 ? 0.2f * noise(random) : 0.0f;
                    // The voice weights add up to 0.6 and the click to at most 0.2, so a sample
                    // stays below 0.8.
                    left = static_cast<float>(env * (0.45 * a + 0.15 * b)) + click;
                    right = static_cast<float>(env * (0.15 * a + 0.45 * b)) + click;
                }
                buffer.setSample(0, i, left);
                buffer.setSample(1, i, right);
            }
            processor.processBlock(buffer, midi);
            // True for blocks 3, 7, 11 and so on, once four blocks have been played since the last
            // tick.
            if ((start / block) % 4 == 3) // 1600 samples
            {
                stereo.timerCallback();
                uitest::paintToImage(stereo, editor->getScale());
            }
        }
        // The loop's last tick follows block 431, so this one comes after the three blocks left
        // over. The pitch scope is ticked only here.
        stereo.timerCallback();
        pitch.timerCallback();
    }

    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
};
} // namespace

void addScopeViews(std::vector<View>& views)
{
    views.push_back({"motion-stereo-playing", [] { return std::make_unique<PlayingScopes>(); }});
}
} // namespace sorvan::snapshots
