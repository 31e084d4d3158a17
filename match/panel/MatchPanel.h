#pragma once

// The overlay in which the user matches the reverb to another one. It covers the editor in
// its modal slot and shows a card with two drop boxes for the two bounces (dry, and the
// same through the other reverb), a progress or result area and a row of buttons. MATCH
// starts a search on a job thread; the panel polls it at 12 Hz and, when it ends, applies
// the matched settings through the preset manager as one unsaved, undoable change.
//
// States follow from the members: choosing (no job, no result), searching (a job), done
// (no job, a result). A search never touches the plug-in's settings until it has finished.
// Everything that reads the bounces whole runs on the job's thread, so that MATCH returns at
// once at any rate: the reverb bounce's resampling, the check of the pair as the search will
// read it, the search and the verdict on its result; while the job reads the bounces, the
// searching state says it is reading. The boxes' clips are shared with the job, never copied
// or changed in place. Cancelling or closing never waits for the search thread for more than
// a moment: a job still running is handed to the processor, which deletes it once its thread
// has ended. Message thread, except Job::run and the job's hooks.

#include "engine/Params.h"
#include "framework/ui/CardShadow.h"
#include "match/clips/MatchClip.h"
#include "match/search/Agreement.h"
#include "match/search/Match.h"
#include "match/search/ResponseDecay.h"
#include "plugin/SorvanAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

class MatchPanel : public juce::Component, public juce::Timer
{
public:
    /** One bounce: takes one audio file or clip archive by drag and drop or by a file
        chooser and shows the loaded clip, its prompt or its load error. */
    class DropBox : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::SettableTooltipClient
    {
    public:
        DropBox(juce::String caption, juce::String prompt);
        ~DropBox() override;

        /** Loads the file into a fresh clip: the clip on success, the load error otherwise. */
        void loadFile(const juce::File& file);
        /** Empties the clip and shows the error. */
        void setError(const juce::String& text);

        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        bool isInterestedInFileDrag(const juce::StringArray& files) override;
        void fileDragEnter(const juce::StringArray& files, int x, int y) override;
        void fileDragExit(const juce::StringArray& files) override;
        void filesDropped(const juce::StringArray& files, int x, int y) override;

        /** Shared with a running search, which reads it on its own thread: a clip is never
            changed once loaded, only replaced. */
        std::shared_ptr<const MatchClip> clip;
        /** After the clip or the error changed. */
        std::function<void()> onChange;
        /** Takes a drop of two or more acceptable files, unfiltered. */
        std::function<void(const juce::StringArray&)> onManyFiles;
        juce::String error;
        juce::String caption;
        juce::String prompt;
        bool hover = false;
        std::unique_ptr<juce::FileChooser> chooser;
    };

    /** The search on a thread of its own. Deleting it asks the search to stop and waits
        until the thread has ended, which it does at its next look at the stop: every step,
        the check of the pair and the rate change among them, looks often; owners that must
        not wait hand it to the processor. */
    class Job : public juce::Thread
    {
    public:
        /** A search of the two clips as the boxes hold them: on its thread the job brings the
            reverb bounce to the dry bounce's rate, checks the pair as the search will read it
            (a refusal ends it), searches, then judges the result. Told to stop before the
            search, it starts none. */
        Job(std::shared_ptr<const MatchClip> dry, std::shared_ptr<const MatchClip> wet,
            sorvan::match::Options options);
        /** A search of two bounces already at one rate, with no pair to check. */
        Job(sorvan::match::Audio dry, sorvan::match::Audio wet, sorvan::match::Options options);
        /** Asks the search to stop and waits for the thread to end; never kills it. */
        ~Job() override;
        /** Job thread: resamples, checks, searches as often as the pair needs
            (searchesNeeded), settles each search, reads them together (agreedResult), judges
            and stores the outcome. */
        void run() override;
        /** Settles `result`, one finished search's, on the reverb's response (settle), then
            tells why it is not applied (refuse). The job's thread, after the search. */
        void judge();
        /** Settles one finished search's result on the reverb's response where the bounces
            give it (settleResult; the response read from them where the check did not);
            nothing for a result stopped or not a number. The job's thread. */
        void settle(sorvan::match::Result& found);
        /** Why `result` is not applied, from the bounces as the search had them, into
            `refusal`; nothing for a result stopped or not a number. The job's thread. */
        void refuse();

        std::atomic<float> progress{0.0f};     // fraction of every search done, 0..1
        std::atomic<float> differenceDb{0.0f}; // best difference so far, dB
        /** How many searches the match runs, set before `searching`, and which of them runs
            (from 0); the job's thread writes both, the panel reads them once `searching` is
            set. */
        std::atomic<int> searches{1}, search{0};
        std::atomic<bool> searching{false}; // the pair passed, dry and wet are set (release)
        std::atomic<bool> done{false};      // set after result and refusal are stored (release)
        sorvan::match::Result result;
        /** Why the pair or the search's result is not taken, as the panel says it; empty
            when it is. */
        juce::String refusal;
        /** The boxes' clips, kept alive while the job reads them; none for bounces given as
            audio. */
        std::shared_ptr<const MatchClip> dryClip, wetClip;
        /** What the search reads: the dry bounce, and the reverb bounce at the dry bounce's
            rate (the clip's own audio when the rates agree). Set before `searching`. */
        std::shared_ptr<const sorvan::match::Audio> dry, wet;
        sorvan::match::Options options;
        /** The result is settled on the reverb's response the bounces give (settleResult):
            not for bounces decoded from a lossy codec. */
        bool readsResponse = true;
        /** That response, where the pair check already read it; otherwise it is read after
            the search. */
        std::optional<sorvan::match::ResponseDecay> response;

    private:
        /** The progress and stop hooks, the job's own, and the converter to the working rate
            into its options. */
        void installHooks();
        /** The lowest difference of the searches done (dB; 0 before the first ends): the job's
            thread alone. */
        float bestBefore = 0.0f;
    };

    explicit MatchPanel(SorvanAudioProcessor& processor);
    /** Stops the timer and lets the job go (see retireJob) before the other members. */
    ~MatchPanel() override;

    void mouseDown(const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    /** 12 Hz while a job exists: copies its progress, applies its result once done. */
    void timerCallback() override;

    /** Assigns up to two of the dropped paths to the boxes, by name hints, empty boxes and
        tails; ignored while a search runs. */
    void addFiles(const juce::StringArray& paths);
    /** Starts a search of the two clips, unless one runs or a box is empty. */
    void startMatch();
    /** The search's threads: one fewer than the processors, and at least one. */
    static int searchThreads();
    /** Stops the running search; the settings stay as they were. */
    void cancel();
    /** Shows, hides and enables the buttons and the boxes for the state, then lays out. */
    void updateButtons();

    /** The card: 560 × 440 centred in the panel. */
    juce::Rectangle<int> card() const;
    /** The text the done state shows after a successful paste. */
    juce::String appliedText() const;

    /** Closes the panel; the editor sets it. */
    std::function<void()> onClose;
    /** Run from the message loop after SAVE AS NEW has closed the panel. */
    std::function<void()> onSaveAsNew;
    SorvanAudioProcessor& processor;
    std::unique_ptr<DropBox> dryBox;
    std::unique_ptr<DropBox> wetBox;
    juce::TextButton closeButton{"CLOSE"};
    juce::TextButton matchButton{"MATCH"};
    juce::TextButton cancelButton{"CANCEL"};
    juce::TextButton matchAgainButton{"MATCH AGAIN"};
    juce::TextButton saveAsNewButton{"SAVE AS NEW"};
    juce::TextButton swapButton{"SWAP"};
    std::unique_ptr<Job> job;
    sorvan::Params start;
    bool startTaken = false;
    std::uint32_t seed = 1;
    std::optional<sorvan::match::Result> result;
    juce::String status;
    float progress = 0.0f;
    float difference = 0.0f;
    double startedAt = 0.0;
    /** When the running match is expected to end (the framework's millisecond counter), from
        expectedMatchSeconds at MATCH: TIME LEFT's figure until the search's pace says more. */
    double expectedEndMs = 0.0;
    /** How long one of its searches is expected to take (ms), set with expectedEndMs: once the
        job says how many it runs, the end moves by as many more or fewer. */
    double expectedSearchMs = 0.0;
    /** The job still checks the pair and reads the bounces: the searching state says so
        instead of how far the search is. Copied at each timer tick. */
    bool reading = false;
    /** Which of how many searches runs (from 0), as the job last said: from the second on, the
        note says it searches again and why. Copied at each timer tick once it searches; until
        then, how many the match is known to run (searchesKnown). */
    int search = 0, searches = 1;
    /** Renders granted to the search's first stage; lower only to make a search quick. */
    int budget = sorvan::match::Options{}.budget;

private:
    void setUpButtons();
    /** The boxes' change hook: forgets the start settings and the shown result, and says so
        at once where the boxes look swapped. */
    void clipsChanged();
    /** Both boxes hold clips that look swapped (looksSwapped). Message thread. */
    bool swapped() const;
    /** Ends the job and the timer, then closes through onClose. */
    void close();
    /** Lets the job go without blocking: deleted at once when its thread ends within a
        moment, otherwise handed to the processor, which deletes it once it has ended. */
    void retireJob();
    /** The card below its top 258 units: what changes while a search runs. */
    void repaintLowerCard();
    /** The searching state's three chips (label and value) for the panel's figures. */
    std::array<std::pair<juce::String, juce::String>, 3> searchingChips() const;

    /** What the searching state shows, as far as a tick can change it: the bar's length in
        whole units, the chips' values and whether it reads. */
    struct Shown
    {
        int barUnits = -1;
        std::array<juce::String, 3> values;
        bool reading = false;
        int search = 0;
    };
    Shown shownNow() const;
    /** Repaints the parts of the searching state that differ from what was last shown, a
        few times a second at most: every repaint costs the window a frame. */
    void repaintWhatChanged();
    Shown shown;
    /** When `shown` was last repainted (the framework's millisecond counter). */
    double shownAtMs = 0.0;
    /** The card's shadow, blurred once: blurring it is most of what a repaint costs. */
    plx::CardShadow cardShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MatchPanel)
};

namespace sorvan::match
{
struct ShownDecay;

/** Why the pair cannot be matched, as the panel says it; empty when it can. A bounce whose
    peak is below −60 dBFS holds nothing to match, and one whose peak is above +60 dBFS is
    no mix; the reverb bounce must stay audible (its
    tailSeconds) for at least 0.3 s, the shortest decay the reverb sets, must last as long
    as the dry sound does (where it ends above the dry bounce's own floor), and must show
    enough of its tail's decay, in the bands that carry the tail, before it ends, drops out,
    fades out or sinks into a floor it ends on (shownDecay): otherwise no decay can be
    measured. A reverb whose response, where the pair gives it (readsResponse, one rate, the
    reverb bounce lasting as long as the dry sound), falls 60 dB at 1 kHz faster than the
    shortest decay is told so before any of that, whatever its bounce's tail shows. The
    refusal says what helps: a tail over within a fifth of a second of its dry sound is
    shorter than any the reverb sets, however much of it shows; one that sinks into
    its floor too soon wants a quieter floor or a louder reverb, not a longer export (a 16-bit
    export's own dither, a longer word); a faded one, the export without the fade-out; one
    that stops while it still falls, a longer export. Reads the dry bounce beside it (where
    the dry sound ends, and whether a bend of the tail is the dry sound's own ring) and the
    reverb bounce's octave bands once (a few milliseconds per second of audio, and the last
    2.3 s for a fade-out), and the pair's response (responseDecay: about 4 s of one core for a
    minute at 48 kHz), which goes to response where given, for settling after the search.
    Empty too where stop asked to end it early. wet is the reverb bounce as the search reads
    it, at the dry bounce's rate; exported, where given, is the same as it was exported at
    another rate: a bounce silent only once converted is told that the dry bounce's rate
    carries none of it. The match job's thread. */
juce::String pairProblem(const MatchClip& dry, const MatchClip& wet, const StopHook& stop = {},
                         std::optional<ResponseDecay>* response = nullptr,
                         const MatchClip* exported = nullptr);
/** Whether the boxes look swapped: the DRY box's bounce sounds on (tailSeconds) more than
    50 ms past the REVERB box's, though the REVERB box's runs on past that: the longer tail is
    the reverb's. A reverb bounce exported shorter than its dry sound is not swapped: the check
    says it ends too soon. Searched so, a pair is refused minutes later for a cause it does not
    have. Any thread. */
bool looksSwapped(const MatchClip& dry, const MatchClip& wet);
/** What the panel says of boxes that look swapped. */
juce::String swappedText();

/** The refusal of a reverb bounce that fades out, told as a fade wherever it begins: where the
    tail before it holds its level (a floor it sank into, or a tail still falling under its
    beat, which the levels before a fade can't tell apart), with what helps where a floor shows
    once the fade is gone. figure: how much the tail shows against what the check needs (not
    after a search, whose check it passed). */
juce::String fadeProblem(const ShownDecay& shown, bool figure);

/** The refusal of a reverb bounce whose tail shows only shownDb of decay before it sinks
    into the floor it ends on: the figure in whole decibels, and what helps. ditherBits: the
    word length of an export whose own dither is that floor (0: another floor). */
juce::String floorProblem(double shownDb, int ditherBits = 0);
/** Whether a search's result on these bounces is settled on the reverb's response they give
    (settleResult): not where either was decoded from a lossy codec, whose encoder shapes the
    quiet parts, so that the response divided out of the pair is partly the encoder's. */
bool readsResponse(const MatchClip& dry, const MatchClip& wet);
/** Why a finished search's result is not applied, as the panel says it; empty when it is.
    A reverb the search finds shorter than the shortest decay (ringsShorterThanAnySetting) is
    told so however well the shortest setting compares. Otherwise the bounce must pin down
    the main decay (the 1 kHz octave, which DECAY shows; see
    unreadBands): where it does not, the refusal names what hides it and what helps, first a
    reverb shorter than the shortest decay the reverb sets (no other advice then helps), then
    a dry sound that rings on past its end, the floor, fade or end of a bounce that shows
    less than its whole tail (a noise floor only while the tail shows less than 40 dB above
    it; a short word's dither always), or too little of that octave in the bounces. A bounce that
    already follows all of that is told the decay there is not clear enough, and given no
    advice it already follows. dry and wet are the clips as the search had them (wet at
    dry's rate). */
juce::String resultProblem(const Result& result, const Audio& dry, const Audio& wet);
/** The octave bands (62.5 Hz * 2^k, from 125 Hz to 8 kHz) whose decay the bounce does not pin
    down, which the panel names to the user beside an applied result. */
std::array<bool, 9> namedOctaves(const Result& result);
/** The sentence that names those octaves, with a leading space; empty when there are none. */
juce::String unreadText(const Result& result);

/** The reverb bounce at the dry bounce's rate through a band-limited converter: as many
    samples as its length at that rate (truncated), starting with its first. A stop request,
    looked at before each block of at most 65,536 samples in and out, ends it early with
    only what it has converted: a minute at the highest rates takes seconds. */
Audio resampled(const Audio& wet, double rate, const StopHook& stop = {});

/** A rate as the boxes show it: "48 kHz", "44.1 kHz". */
juce::String kiloHertz(double rate);
/** About how long (s) the panel's match of these two bounces takes with this many threads
    and searches (searchesNeeded): the pair check reads their response, each search renders its
    candidates over the stretch renderedSeconds gives, at the working rate where the pair's
    is higher, spread over the threads, and measures its result at the pair's own rate. The
    costs per sample are those of the processor the match bench ran on (bench/match-time.md);
    a slower one takes longer. Any thread. */
double expectedMatchSeconds(const MatchClip& dry, const MatchClip& wet, int threads, int searches = 1);
/** How many searches a match of these bounces is known to run before their response is read:
    as many as searches must agree for bounces decoded from a lossy codec, whose response is not
    read; one otherwise, until the check says more. */
int searchesKnown(const MatchClip& dry, const MatchClip& wet);
/** The panel's note once both boxes hold a clip, saying how long a match of them takes
    (expectedMatchSeconds) and, where more searches may follow, how long at most. */
juce::String readyText(double expectedSeconds, double mostSeconds = 0.0);
/** The seconds left that TIME LEFT shows after `elapsed` seconds of search at `fraction` done:
    read from the search's pace once it is past 5 %, and before that the match's expected
    seconds left (expectedLeft, from expectedMatchSeconds); NaN where neither says. */
double timeLeftSeconds(float fraction, double elapsed, double expectedLeft);
/** The search's time-left chip: timeLeftSeconds as the panel words it, "…" where NaN. */
juce::String timeLeftText(float fraction, double elapsed,
                          double expectedLeft = std::numeric_limits<double>::quiet_NaN());
/** The note under a running search's figures: that it still reads the bounces, searches, or
    searches again (search from 0, of searches) and why. */
juce::String searchingText(bool reading, int search, int searches);
/** The level chip: "other reverb +0.0 dB", with a true minus sign below zero. */
juce::String levelText(float gainDb);
} // namespace sorvan::match

/** −1 when the lower-cased name holds "dry"; else +1 when it holds "wet" or "verb"; else 0. */
int nameHint(const juce::String& fileName);
/** Below 10 s one decimal ("2.4 s"), from 10 s the nearest whole number, halves to even. */
juce::String seconds(double value);
/** A note in the card's faint text: top-left, at most maxLines lines, never squeezed. */
void drawNote(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int maxLines = 3);
/** Three label-and-value chips, 164 × 50 at a pitch of 174; the first value in `first`. */
void drawChipRow(juce::Graphics& g, int x, int y,
                 const std::array<std::pair<juce::String, juce::String>, 3>& chips, juce::Colour first);
