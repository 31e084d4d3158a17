#include "match/panel/MatchPanel.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/SettingsModal.h"
#include "match/search/MatchedPreset.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
// How long cancelling or closing waits for the search thread before handing it to the
// processor: a search notices the request within one candidate, which can take longer.
constexpr int momentMs = 50;

// The least time between two repaints of a running search's bar and figures.
constexpr double showEveryMs = 500.0;

constexpr int cardWidth = 560;
constexpr int cardHeight = 440;
// Where the searching state's bar and chip row lie under the card's top: painted there, and
// repainted there alone as they change.
constexpr int barTop = 262;
constexpr int barHeight = 8;
constexpr int chipRowTop = 282;

// Half to even, as the panel's figures round.
double nearest(double x)
{
    return std::nearbyint(x);
}
} // namespace

int nameHint(const juce::String& fileName)
{
    const auto lower = fileName.toLowerCase();
    if (lower.contains("dry"))
        return -1;
    return lower.contains("wet") || lower.contains("verb") ? 1 : 0;
}

juce::String seconds(double value)
{
    if (value < 10.0)
        return juce::String(value, 1) + " s";
    return juce::String(juce::int64(nearest(value))) + " s";
}

juce::String sorvan::match::kiloHertz(double rate)
{
    const double k = rate / 1000.0;
    if (k == std::floor(k))
        return juce::String(juce::int64(k)) + " kHz";
    return juce::String(k, 1) + " kHz";
}

double sorvan::match::expectedMatchSeconds(const MatchClip& dry, const MatchClip& wet, int threads,
                                           int searches)
{
    // Processor seconds per sample, measured on the match bench (bench/match-time.md): the
    // pair check, which reads the pair's response from at most longestResponsePair samples of
    // both bounces; a candidate's render and measurement at the rate the stages render at;
    // and the result's renders at the pair's own rate, a few at a time.
    constexpr double checkPerSample = 1.3e-6;
    constexpr double renderPerSample = 0.27e-6;
    constexpr double ownPerSample = 0.15e-6;
    // The default budget's renders, and those made at the pair's own rate after stages at the
    // working rate.
    constexpr double renders = 1199.0, ownRenders = 10.0;
    // The stages spread their batches over the threads about three quarters as well as they
    // might (on a machine that runs other work beside them).
    const double spread = 0.75 * double(std::max(threads, 1));
    const double rate = dry.audio.sampleRate;
    const double rendered =
        renderedSeconds(double(dry.audio.left.size()) / rate, dry.tailSeconds, wet.tailSeconds);
    const auto checked = std::min(dry.audio.left.size() + wet.audio.left.size(), longestResponsePair);
    const double check = double(checked) * checkPerSample;
    const double stages = renders * rendered * std::min(rate, workingRate) * renderPerSample / spread;
    const double own = rate > workingRate ? ownRenders * rendered * rate * ownPerSample : 0.0;
    // The searches share one analysis of the pair, a small part of each search's time.
    return check + double(std::max(searches, 0)) * (stages + own);
}

int sorvan::match::searchesKnown(const MatchClip& dry, const MatchClip& wet)
{
    return readsResponse(dry, wet) ? 1 : agreeingSearches;
}

juce::String sorvan::match::readyText(double expectedSeconds, double mostSeconds)
{
    const auto minutes = [](double seconds) {
        return seconds < 50.0   ? juce::String("less than a minute")
               : seconds < 90.0 ? juce::String("about a minute")
                                : "about " + juce::String(juce::int64(nearest(seconds / 60.0))) + " minutes";
    };
    // Only where the longer match would read otherwise: the same words twice say nothing.
    const auto most = mostSeconds > expectedSeconds && minutes(mostSeconds) != minutes(expectedSeconds)
                          ? ", or " + minutes(mostSeconds).replace("about ", "up to ") +
                                " where the bounces leave an octave's decay open"
                          : juce::String();
    return "Ready. It takes " + minutes(expectedSeconds) + most +
           ", and your settings stay as they are until it finishes.";
}

double sorvan::match::timeLeftSeconds(float fraction, double elapsed, double expectedLeft)
{
    if (fraction > 0.05f)
        return elapsed * (1.0 - fraction) / fraction;
    // Until the search has shown its pace, what the pair is says how long it takes; once
    // that time has passed, nothing does.
    return expectedLeft > 0.0 ? expectedLeft : std::numeric_limits<double>::quiet_NaN();
}

juce::String sorvan::match::timeLeftText(float fraction, double elapsed, double expectedLeft)
{
    const double remaining = timeLeftSeconds(fraction, elapsed, expectedLeft);
    if (std::isnan(remaining))
        return juce::String::fromUTF8("\xe2\x80\xa6");
    if (remaining < 60.0)
        return "about " + juce::String(juce::int64(std::max(5.0 * nearest(remaining / 5.0), 5.0))) + " s";
    return "about " + juce::String(juce::int64(nearest(remaining / 60.0))) + " min";
}

juce::String sorvan::match::searchingText(bool reading, int search, int searches)
{
    if (reading)
        return "Reading the bounces before it searches. You can keep playing, and your settings stay as "
               "they are until it finishes.";
    if (search > 0)
        return "Searching again (" + juce::String(search + 1) + " of " + juce::String(searches) +
               "): the bounces leave some octaves' decay open, so the searches must agree. Your "
               "settings stay as they are until it finishes.";
    return "You can keep playing while it searches. Your settings stay as they are until it finishes.";
}

juce::String sorvan::match::levelText(float gainDb)
{
    const auto sign = gainDb >= 0.0f ? juce::String("+") : juce::String::fromUTF8("\xe2\x88\x92");
    return "other reverb " + sign + juce::String(std::abs(double(gainDb)), 1) + " dB";
}

void drawNote(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int maxLines)
{
    g.setColour(studio::textFaint);
    g.setFont(plx::GunmetalLookAndFeel::font(12.0f, false));
    g.drawFittedText(text, area, juce::Justification::topLeft, maxLines, 1.0f);
}

// The i-th of a row of three chips whose first lies at (x, y).
juce::Rectangle<int> chipBounds(int x, int y, int i)
{
    return {x + 174 * i, y, 164, 50};
}

void drawChipRow(juce::Graphics& g, int x, int y,
                 const std::array<std::pair<juce::String, juce::String>, 3>& chips, juce::Colour first)
{
    for (int i = 0; i < 3; ++i)
    {
        const auto chip = chipBounds(x, y, i);
        const int left = chip.getX();
        g.setColour(studio::well.withAlpha(juce::uint8(0xB2)));
        g.fillRoundedRectangle(chip.toFloat(), 5.0f);
        g.setColour(plx::Colours::textDim);
        g.setFont(plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.2f));
        g.drawText(chips[size_t(i)].first, left + 12, y + 8, 140, 14, juce::Justification::centredLeft, true);
        g.setColour(i == 0 ? first : plx::Colours::text);
        g.setFont(plx::GunmetalLookAndFeel::font(17.0f, false));
        g.drawFittedText(chips[size_t(i)].second, {left + 12, y + 22, 140, 20},
                         juce::Justification::centredLeft, 1, 0.8f);
    }
}

MatchPanel::MatchPanel(SorvanAudioProcessor& p) : processor(p)
{
    setTitle("Match a reverb");
    setWantsKeyboardFocus(true);
    dryBox = std::make_unique<DropBox>("DRY", "Drop the dry bounce here");
    wetBox = std::make_unique<DropBox>("REVERB", "Drop the bounce through the other reverb");
    for (auto* box : {dryBox.get(), wetBox.get()})
    {
        box->onChange = [this] { clipsChanged(); };
        box->onManyFiles = [this](const juce::StringArray& paths) { addFiles(paths); };
        addAndMakeVisible(*box);
    }
    setUpButtons();
}

MatchPanel::~MatchPanel()
{
    stopTimer();
    retireJob();
}

void MatchPanel::setUpButtons()
{
    matchButton.setTooltip("Find the Sorvan settings that sound closest to the other reverb");
    matchAgainButton.setTooltip("Search again from the same starting settings: another try may come closer");
    saveAsNewButton.setTooltip("Keep the matched settings as a preset of your own");
    swapButton.setTooltip("Swap the two files, if the dry one ended up in the reverb box");
    cancelButton.setTooltip("Stop searching and keep the settings as they were");
    // Lit in the accent as the card's main actions; clicking never toggles them.
    matchButton.setToggleState(true, juce::dontSendNotification);
    saveAsNewButton.setToggleState(true, juce::dontSendNotification);

    swapButton.onClick = [this] {
        if (job != nullptr)
            return;
        std::swap(dryBox->clip, wetBox->clip);
        std::swap(dryBox->error, wetBox->error);
        dryBox->repaint();
        wetBox->repaint();
        clipsChanged();
    };
    closeButton.onClick = [this] { close(); };
    matchButton.onClick = [this] { startMatch(); };
    matchAgainButton.onClick = [this] {
        ++seed;
        startMatch();
    };
    cancelButton.onClick = [this] { cancel(); };
    saveAsNewButton.onClick = [this] {
        // Closing may delete the panel: the hook goes out as a copy, posted to run after it.
        auto saveAsNew = onSaveAsNew;
        close();
        if (saveAsNew)
            juce::MessageManager::callAsync(std::move(saveAsNew));
    };

    for (auto* b :
         {&closeButton, &matchButton, &cancelButton, &matchAgainButton, &saveAsNewButton, &swapButton})
    {
        b->setWantsKeyboardFocus(false);
        addChildComponent(*b);
    }
    updateButtons();
}

void MatchPanel::clipsChanged()
{
    startTaken = false;
    result.reset();
    // Told at once, with SWAP beside the boxes, rather than after a search of minutes. Only
    // told: a dry sound that rings on (a tom) can sound on past its reverb's wet-only bounce.
    status = swapped() ? sorvan::match::swappedText() : juce::String();
    updateButtons();
    repaint();
}

bool MatchPanel::swapped() const
{
    return dryBox->clip != nullptr && wetBox->clip != nullptr &&
           sorvan::match::looksSwapped(*dryBox->clip, *wetBox->clip);
}

void MatchPanel::updateButtons()
{
    const bool running = job != nullptr;
    const bool bothClips = dryBox->clip != nullptr && wetBox->clip != nullptr;
    closeButton.setVisible(!running);
    matchButton.setVisible(!result.has_value() && !running);
    matchButton.setEnabled(bothClips);
    cancelButton.setVisible(running);
    matchAgainButton.setVisible(result.has_value() && !running);
    saveAsNewButton.setVisible(result.has_value() && !running);
    dryBox->setEnabled(!running);
    wetBox->setEnabled(!running);
    const auto shows = [](const DropBox& b) { return b.clip != nullptr || b.error.isNotEmpty(); };
    swapButton.setVisible(!running && (shows(*dryBox) || shows(*wetBox)));
    resized();
}

juce::Rectangle<int> MatchPanel::card() const
{
    return {(getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight};
}

void MatchPanel::resized()
{
    const auto c = card();
    dryBox->setBounds(c.getX() + 24, c.getY() + 96, 250, 84);
    wetBox->setBounds(c.getX() + 286, c.getY() + 96, 250, 84);
    swapButton.setBounds(c.getX() + 472, c.getY() + 69, 64, 22);

    juce::Array<juce::Button*> row;
    for (auto* b : {&closeButton, &cancelButton, &matchAgainButton, &matchButton, &saveAsNewButton})
        if (b->isVisible())
            row.add(b);
    int x = c.getX() + 280 - (140 * row.size() - 10) / 2;
    for (auto* b : row)
    {
        b->setBounds(x, c.getY() + 390, 130, 28);
        x += 140;
    }
}

juce::String MatchPanel::appliedText() const
{
    const auto motionMoved = [&] {
        return result.has_value() &&
               (result->params.mod != start.mod || result->params.chorus != start.chorus ||
                result->params.modRate != start.modRate || result->params.chorusRate != start.chorusRate);
    };
    if (motionMoved())
        return "Applied as an unsaved change (undo goes back). Modulation and chorus were matched too; width "
               "is "
               "kept from your settings.";
    return "Applied as an unsaved change (undo goes back). Modulation, chorus and width are kept from your "
           "settings.";
}

void MatchPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0x80000000));
    const auto c = card();
    const auto accent = plx::Accents::sorvan.primary;

    juce::Path cardPath;
    cardPath.addRoundedRectangle(c.toFloat(), 8.0f);
    cardShadow.draw(g, *this, cardPath);
    g.setGradientFill(juce::ColourGradient::vertical(plx::Colours::panelTop, float(c.getY()),
                                                     plx::Colours::panelBottom, float(c.getBottom())));
    g.fillPath(cardPath);
    g.setColour(plx::Colours::outline);
    g.drawRoundedRectangle(c.toFloat().translated(0.5f, 0.5f).withSize(559.0f, 439.0f), 8.0f, 1.0f);

    g.setColour(accent);
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(18.0f, true, 3.0f));
    g.drawText("MATCH A REVERB", c.getX(), c.getY() + 22, cardWidth, 30, juce::Justification::centred);
    g.setColour(plx::Colours::edgeDark);
    g.fillRect(c.getX() + 24, c.getY() + 62, 512, 1);
    plx::SettingsModal::drawSectionTitle(g, {c.getX() + 24, c.getY() + 72, 512, 18},
                                         "1. DROP TWO BOUNCES OF THE SAME SOUND");
    g.setColour(studio::textFaint);
    g.setFont(plx::GunmetalLookAndFeel::font(12.0f, false));
    g.drawFittedText(
        "Bounce the sound dry to an audio file, then play that file through the other reverb. Not a "
        "synth played twice: it never sounds quite the same, and that throws the match off. A pad, a "
        "chord or a held lead works best.",
        {c.getX() + 24, c.getY() + 188, 512, 46}, juce::Justification::topLeft, 3, 1.0f);
    plx::SettingsModal::drawSectionTitle(g, {c.getX() + 24, c.getY() + 238, 512, 18}, "2. MATCH");

    const int left = c.getX() + 24;
    const int top = c.getY() + barTop;
    if (job != nullptr)
    {
        g.setColour(studio::well);
        g.fillRoundedRectangle(juce::Rectangle<float>(float(left), float(top), 512.0f, float(barHeight)),
                               4.0f);
        g.setColour(accent);
        g.fillRoundedRectangle(juce::Rectangle<float>(float(left), float(top),
                                                      std::max(8.0f, 512.0f * progress), float(barHeight)),
                               4.0f);
        drawChipRow(g, left, c.getY() + chipRowTop, searchingChips(), plx::Colours::text);
        drawNote(g, {left, c.getY() + 342, 512, 38}, sorvan::match::searchingText(reading, search, searches));
    }
    else if (result.has_value())
    {
        drawChipRow(g, left, top,
                    {{{"DIFFERENCE", juce::String(double(result->differenceDb), 1) + " dB"},
                      {"DECAY", seconds(double(result->params.decay))},
                      {"LEVEL", sorvan::match::levelText(result->gainDb)}}},
                    result->differenceDb < 2.5f ? sorvanui::lows : plx::Colours::text);
        // A fourth line for the octaves an applied result could not read, beside a locked mix.
        drawNote(g, {left, c.getY() + 322, 512, 62},
                 status +
                     " About 2 dB is as close as two Sorvan settings get; tail and tone match, stereo design "
                     "does not.",
                 4);
    }
    else
    {
        juce::String note = status;
        if (note.isEmpty())
            note =
                dryBox->clip && wetBox->clip
                    ? sorvan::match::readyText(
                          sorvan::match::expectedMatchSeconds(
                              *dryBox->clip, *wetBox->clip, searchThreads(),
                              sorvan::match::searchesKnown(*dryBox->clip, *wetBox->clip)),
                          sorvan::match::expectedMatchSeconds(*dryBox->clip, *wetBox->clip, searchThreads(),
                                                              sorvan::match::agreeingSearches))
                    : "Choose both files to start.";
        drawNote(g, {left, top, 512, 118}, note);
    }
}

std::array<std::pair<juce::String, juce::String>, 3> MatchPanel::searchingChips() const
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    const double elapsed = (now - startedAt) / 1000.0;
    return {{{"PROGRESS", juce::String(juce::int64(nearest(progress * 100.0))) + " %"},
             {"DIFFERENCE SO FAR", difference > 0.0f ? juce::String(double(difference), 1) + " dB"
                                                     : juce::String::fromUTF8("\xe2\x80\x94")},
             {"TIME LEFT", sorvan::match::timeLeftText(progress, elapsed, (expectedEndMs - now) / 1000.0)}}};
}

void MatchPanel::repaintLowerCard()
{
    const auto c = card();
    repaint(juce::Rectangle<int>(c.getX(), c.getY() + 258, cardWidth, 182).getIntersection(getLocalBounds()));
}

MatchPanel::Shown MatchPanel::shownNow() const
{
    const auto chips = searchingChips();
    return {int(512.0f * progress), {chips[0].second, chips[1].second, chips[2].second}, reading, search};
}

void MatchPanel::repaintWhatChanged()
{
    const auto now = shownNow();
    const double nowMs = juce::Time::getMillisecondCounterHiRes();
    const auto c = card();
    const int left = c.getX() + 24;
    if (now.reading != shown.reading || now.search != shown.search)
    {
        repaintLowerCard();
    }
    else
    {
        // A search takes minutes: its bar and figures shown twice a second tell as much as at
        // twelve, at a sixth of the frames.
        if (nowMs - shownAtMs < showEveryMs)
            return;
        bool changed = false;
        if (now.barUnits != shown.barUnits)
        {
            repaint(left, c.getY() + barTop, 512, barHeight);
            changed = true;
        }
        for (int i = 0; i < 3; ++i)
            if (now.values[size_t(i)] != shown.values[size_t(i)])
            {
                repaint(chipBounds(left, c.getY() + chipRowTop, i));
                changed = true;
            }
        if (!changed)
            return;
    }
    shown = now;
    shownAtMs = nowMs;
}

void MatchPanel::timerCallback()
{
    if (job == nullptr)
    {
        stopTimer();
        return;
    }
    progress = job->progress.load();
    difference = job->differenceDb.load();
    const bool wasReading = reading;
    reading = !job->searching.load(std::memory_order_acquire);
    if (!reading)
    {
        // Once the check has said how many searches the match runs, the time it is expected to
        // take counts them all.
        const int told = job->searches.load(std::memory_order_relaxed);
        if (wasReading)
            expectedEndMs += double(told - searches) * expectedSearchMs;
        searches = told;
        search = job->search.load(std::memory_order_relaxed);
    }
    // The time left is the search's: reading the bounces is not part of its pace.
    if (wasReading && !reading)
        startedAt = juce::Time::getMillisecondCounterHiRes();
    if (!job->done.load(std::memory_order_acquire))
    {
        repaintWhatChanged();
        return;
    }

    auto finished = std::move(job->result);
    const auto problem = job->refusal;
    retireJob();
    stopTimer();
    // A pair that cannot be matched, or a result whose decay the bounces don't pin down (the
    // seed's guess: shown as a match, it would be applied as one): the settings stay as they
    // were, and the panel says why.
    if (problem.isNotEmpty())
    {
        status = problem;
        updateButtons();
        repaint();
        return;
    }
    if (finished.stopped)
    {
        updateButtons();
        repaintLowerCard();
        return;
    }

    // A result that is no number in some figure or setting is never applied.
    if (!sorvan::match::usableResult(finished))
    {
        status = "The search found no usable settings for these files. Your settings are as they were.";
        updateButtons();
        repaint();
        return;
    }

    result = finished;
    const auto text = sorvan::match::matchedPresetText(finished.params);
    const auto error = processor.presets.pastePreset(juce::String::fromUTF8(text.c_str()));
    if (error.isNotEmpty())
    {
        status = "Couldn't apply the settings: " + error;
    }
    else
    {
        status = appliedText() + sorvan::match::unreadText(finished);
        if (processor.presets.lockedIds.contains("mix"))
            status << " Mix is locked, so it stayed as it was.";
        repaint();
    }
    updateButtons();
    repaintLowerCard();
}

void MatchPanel::retireJob()
{
    reading = false;
    if (job == nullptr)
        return;
    job->signalThreadShouldExit();
    if (job->waitForThreadToExit(momentMs))
        job.reset();
    else
        processor.stoppedJobs.adopt(std::move(job));
}

void MatchPanel::cancel()
{
    retireJob();
    stopTimer();
    status = "Stopped. Your settings are as they were.";
    updateButtons();
    repaint();
}

void MatchPanel::close()
{
    retireJob();
    stopTimer();
    // The hook may end the panel's life: nothing of it is touched afterwards.
    if (auto hook = onClose)
        hook();
}

bool MatchPanel::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (job != nullptr)
        cancel();
    else
        close();
    return true;
}

void MatchPanel::mouseDown(const juce::MouseEvent& e)
{
    if (job != nullptr)
        return;
    if (!card().contains(e.getPosition()))
        close();
}

void MatchPanel::parentHierarchyChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}
