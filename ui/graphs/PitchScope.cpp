#include "ui/graphs/PitchScope.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "ui/graphs/ScopedWell.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double framesPerSecond = 200.0; // the feed's rate, 5 ms frames
constexpr float shownSeconds = 4.0f;
constexpr int lastColumn = PitchScope::columns - 1;

/** Clock of the ticks, seconds. */
double now()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** Closes one band outline (upper edge left to right, lower edge back) into `path` and
    empties both lists; a run of fewer than two columns leaves no band. */
void closeBand(juce::Path& path, std::vector<juce::Point<float>>& upper,
               std::vector<juce::Point<float>>& lower)
{
    if (upper.size() >= 2)
    {
        path.startNewSubPath(upper.front());
        for (size_t i = 1; i < upper.size(); ++i)
            path.lineTo(upper[i]);
        for (auto p = lower.rbegin(); p != lower.rend(); ++p)
            path.lineTo(*p);
        path.closeSubPath();
    }
    upper.clear();
    lower.clear();
}
} // namespace

PitchScope::PitchScope(SorvanAudioProcessor& p)
    : processor(p), decayValue(p.parameters.getRawParameterValue("decay")),
      freezeValue(p.parameters.getRawParameterValue("freeze")), history(2 * historyFrames),
      lastFrameCount(p.pitchFrameRing.frameCount.load(std::memory_order_acquire)),
      columnDetune(columns * tracers, 0.0f), columnLevel(columns, 0.0f), envelope(historyFrames, 0.0f),
      passes(static_cast<size_t>(tracers * maxPasses))
{
    setInterceptsMouseClicks(false, false);
    startTimerHz(30);
}

PitchScope::~PitchScope()
{
    stopTimer();
}

void PitchScope::timerCallback()
{
    auto& ring = processor.pitchFrameRing;
    const double time = now();

    const std::uint32_t count = ring.frameCount.load(std::memory_order_acquire);
    const std::uint32_t arrived = count - lastFrameCount;
    if (arrived != 0)
    {
        // A steady trickle of frames lets the lag shrink towards 2 frames; a burst raises it
        // so that the position glides through the burst instead of jumping.
        if (readPosition >= 0.0 && arrived <= 99)
            lagFrames =
                std::clamp(std::max(static_cast<double>(arrived) + 1.0, 0.995 * lagFrames), 2.0, 100.0);
        lastArrivalTime = time;
        lastFrameCount = count;
    }

    const double newest = static_cast<double>(count) - 1.0;
    double target = newest - lagFrames;
    if (readPosition >= 0.0 && std::abs(target - readPosition) <= 100.0)
    {
        if (time - lastArrivalTime >= 0.25)
            return; // no audio: the picture stands still
        const double dt = std::clamp(time - lastTickTime, 0.0, 0.1);
        const double predicted = readPosition + framesPerSecond * dt;
        target = predicted + 0.05 * (target - predicted);
    }
    lastTickTime = time;
    readPosition = std::min(newest, target);
    const auto lag = static_cast<float>((newest - readPosition) / framesPerSecond);

    constexpr int n = historyFrames;
    {
        // Only the frames that arrived since the last tick are copied; frames already taken
        // stay as they were in the feed, which never rewrites a frame before it wraps round.
        const std::uint32_t end = ring.writeIndex.load(std::memory_order_acquire);
        const std::uint32_t fresh = (end - historyEnd) & PitchFrameRing::mask;
        const auto take = [&](PitchFrameRing::Frame* into, std::uint32_t frames) {
            for (std::uint32_t i = 0; i < frames; ++i)
                into[i] = ring.frames[(end - frames + i) & PitchFrameRing::mask].load();
        };
        if (!historyKept || count - historyCount > static_cast<std::uint32_t>(n) ||
            fresh > static_cast<std::uint32_t>(n))
        {
            historyStart = 0;
            take(history.data(), static_cast<std::uint32_t>(n));
        }
        else if (fresh > 0)
        {
            const auto kept = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(fresh);
            auto* from = history.data() + historyStart + static_cast<std::ptrdiff_t>(fresh);
            if (historyStart + n + static_cast<int>(fresh) > static_cast<int>(history.size()))
            {
                std::copy(from, from + kept, history.data());
                historyStart = 0;
            }
            else
                historyStart += static_cast<int>(fresh);
            take(history.data() + historyStart + kept, fresh);
        }
        historyKept = true;
        historyEnd = end;
        historyCount = count;
    }
    const PitchFrameRing::Frame* frames = history.data() + historyStart;

    const float sampleRate = ring.sampleRate.load();
    std::array<float, tracers> loop{};
    for (size_t j = 0; j < loop.size(); ++j)
        // A lane shorter than 5 ms counts as 5 ms, which bounds the walks below.
        loop[j] = std::max(ring.loopLength[j].load(std::memory_order_relaxed) / sampleRate, 0.005f);

    const float decay = freezeValue->load() > 0.5f ? 1000.0f : decayValue->load();
    // The tail's energy falls with time constant tau; tracer k is older than a share
    // (k + 0.5) / 16 of it.
    const float tau = std::max(decay, 0.05f) / 13.81551f;
    std::array<float, tracers> age{};
    for (int k = 0; k < tracers; ++k)
        age[static_cast<size_t>(k)] =
            std::min(-tau * std::log(1.0f - (static_cast<float>(k) + 0.5f) / 16.0f), shownSeconds);

    // Peak hold of the frame levels, falling with a 100 ms time constant.
    float e = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        e = std::max(0.95122945f * e, frames[static_cast<size_t>(i)].level);
        envelope[static_cast<size_t>(i)] = e;
    }

    const auto lastFrame = static_cast<float>(n - 1);
    const auto frameAt = [&](float seconds, int& i) {
        const float x =
            std::clamp(lastFrame - static_cast<float>(framesPerSecond) * seconds, 0.0f, lastFrame);
        i = std::min(n - 2, static_cast<int>(x));
        return x - static_cast<float>(i);
    };

    // Each tracer follows the same lanes for the same times in every column: the walks are
    // laid out once, when the first column that is not silent needs them.
    bool walksLaidOut = false;
    const auto layOutWalks = [&] {
        for (int k = 0; k < tracers; ++k)
        {
            std::uint32_t seed = static_cast<std::uint32_t>(k + 1) * 2654435769u;
            float walked = 0.0f;
            Pass* walk = passes.data() + static_cast<size_t>(k * maxPasses);
            int count = 0;
            for (; count < maxPasses; ++count)
            {
                seed = seed * 1664525u + 1013904223u;
                const auto lane = static_cast<int>((seed >> 16) & 15u);
                const float l = loop[static_cast<size_t>(lane)];
                const float w = std::min((age[static_cast<size_t>(k)] - walked) / l, 1.0f);
                if (w <= 0.0f)
                    break;
                walk[count] = {lane, w, walked};
                walked += l;
            }
            passCount[static_cast<size_t>(k)] = count;
        }
        walksLaidOut = true;
    };

    double sumSquares = 0.0;
    int loud = 0;
    for (int c = 0; c < columns; ++c)
    {
        const float t =
            static_cast<float>(lastColumn - c) * shownSeconds / static_cast<float>(lastColumn) + lag;
        int i = 0;
        const float frac = frameAt(t, i);
        const float lo = envelope[static_cast<size_t>(i)];
        const float level = lo + (envelope[static_cast<size_t>(i) + 1] - lo) * frac;
        auto& columnLvl = columnLevel[static_cast<size_t>(c)];
        columnLvl = std::clamp((20.0f * std::log10(std::max(level, 1.0e-6f)) + 60.0f) / 30.0f, 0.0f, 1.0f);
        if (columnLvl <= 0.0f)
            continue; // a silent column keeps what it held: it is neither drawn nor counted
        if (!walksLaidOut)
            layOutWalks();

        for (int k = 0; k < tracers; ++k)
        {
            // Each pass adds the detune its lane had at the moment of the pass.
            float sum = 0.0f;
            const Pass* walk = passes.data() + static_cast<size_t>(k * maxPasses);
            for (int pass = 0; pass < passCount[static_cast<size_t>(k)]; ++pass)
            {
                const auto& p = walk[pass];
                int f = 0;
                const float at = frameAt(t + p.walked, f);
                const float d0 = frames[static_cast<size_t>(f)].detune[static_cast<size_t>(p.lane)];
                const float d1 = frames[static_cast<size_t>(f) + 1].detune[static_cast<size_t>(p.lane)];
                sum += p.weight * (d0 + (d1 - d0) * at);
            }
            columnDetune[static_cast<size_t>(tracers * c + k)] = sum;
            sumSquares += static_cast<double>(sum) * sum;
        }
        ++loud;
    }

    // Soft scaling: a spread of 165 cents RMS is drawn at half its size, small ones almost
    // unchanged, so that wild settings still fit the largest scale.
    float peak = 0.0f;
    if (loud > 0)
    {
        const auto r = static_cast<float>(std::sqrt(sumSquares / (tracers * loud))) / 165.0f;
        const float shrink = 1.0f / (1.0f + r * r);
        for (auto& d : columnDetune)
            d *= shrink;
        for (int c = 0; c < columns; ++c)
            if (columnLevel[static_cast<size_t>(c)] > 0.0f)
                for (int k = 0; k < tracers; ++k)
                    peak = std::max(peak, std::abs(columnDetune[static_cast<size_t>(tracers * c + k)]));
    }

    // The scale grows at once and shrinks one step after a second of fitting the smaller one.
    while (rangeIndex < 2 && peak > ranges[static_cast<size_t>(rangeIndex)])
        ++rangeIndex;
    if (rangeIndex == 0)
        shrinkCount = 0;
    else if (peak < 0.8f * ranges[static_cast<size_t>(rangeIndex - 1)])
    {
        if (++shrinkCount >= 30)
        {
            --rangeIndex;
            shrinkCount = 0;
        }
    }
    else
        shrinkCount = 0;

    studio::repaintIfShowing(*this);
}

juce::ColourGradient PitchScope::fadingWithLevel(juce::Rectangle<float> area, float factor) const
{
    const auto stop = [&](int i) {
        const float opacity = columnLevel[static_cast<size_t>(i)] * factor;
        const auto alpha = opacity <= 0.0f   ? 0
                           : opacity >= 1.0f ? 255
                                             : static_cast<int>(std::lround(255.0f * opacity));
        return sorvanui::coral.withAlpha(static_cast<juce::uint8>(alpha));
    };
    // The stops' places never change: they are laid out once, and each gradient only takes
    // their colours, instead of inserting 180 stops one by one.
    static const juce::ColourGradient places = [] {
        juce::ColourGradient laidOut(juce::Colours::transparentBlack, 0.0f, 0.0f,
                                     juce::Colours::transparentBlack, 1.0f, 0.0f, false);
        for (int i = 1; i < lastColumn; ++i)
            laidOut.addColour(static_cast<double>(i) / lastColumn, juce::Colours::transparentBlack);
        return laidOut;
    }();
    juce::ColourGradient gradient(places);
    gradient.point1 = {area.getX(), 0.0f};
    gradient.point2 = {area.getRight(), 0.0f};
    for (int i = 0; i <= lastColumn; ++i)
        gradient.setColour(i, stop(i));
    return gradient;
}

void PitchScope::paint(juce::Graphics& g)
{
    // Opaque in the editor: the well, the grid, the scale's labels and the backdrop beneath
    // stand still while the scale does.
    studio::paintInWell(
        g, *this, composed, static_cast<juce::uint64>(rangeIndex),
        [this](juce::Graphics& still) { paintStill(still); },
        [this](juce::Graphics& live, const plx::ComposedPaint::Frame* frame) { paintLive(live, frame); },
        true);
}

void PitchScope::paintStill(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto h = static_cast<float>(std::max(getHeight() - 1, 0));
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 1.0f));
    const float pw = std::max(width - 20.0f, 0.0f);
    const float ph = std::max(std::max(h - 16.0f, 0.0f) - 12.0f, 0.0f);
    const float xr = 10.0f + pw;
    const float yc = 8.0f + ph / 2.0f;
    const float range = ranges[static_cast<size_t>(rangeIndex)];
    const auto y = [&](float v) { return yc - std::clamp(v, -range, range) / range * ph / 2.0f; };
    const auto x = [&](int c) { return 10.0f + static_cast<float>(c) * pw / static_cast<float>(lastColumn); };

    // Grid: ±0.8 and ±0.4 of the scale dashed, zero solid, each on a pixel row's centre.
    for (const float offset : {0.4f * ph, 0.2f * ph, 0.0f, -0.2f * ph, -0.4f * ph})
    {
        const float row = std::round(yc + offset);
        if (offset == 0.0f)
        {
            g.setColour(studio::line);
            if (xr > 10.0f)
                g.fillRect(juce::Rectangle<float>(10.0f, std::round(yc), xr - 10.0f, 1.0f));
            continue;
        }
        g.setColour(studio::line.withMultipliedAlpha(0.7f));
        const float dashes[]{2.0f, 3.0f};
        g.drawDashedLine({10.0f, row + 0.5f, xr, row + 0.5f}, dashes, 2, 1.0f);
    }

    g.setColour(studio::textFaint.withMultipliedAlpha(0.7f));
    const juce::String cents(static_cast<int>(std::lround(0.8f * range)));
    g.drawText("+" + cents + " CT", juce::Rectangle<float>(12.0f, yc - 0.4f * ph - 13.0f, 60.0f, 12.0f),
               juce::Justification::bottomLeft, false);
    g.drawText("-" + cents + " CT", juce::Rectangle<float>(12.0f, yc + 0.4f * ph + 2.0f, 60.0f, 12.0f),
               juce::Justification::topLeft, false);

    // The time axis lies under the plot, where the bands and lines never reach.
    const juce::Rectangle<float> footer(10.0f, 8.0f + ph + 1.0f, pw, 12.0f);
    g.setColour(studio::textFaint);
    g.drawText(juce::String(static_cast<int>(shownSeconds)) + " S AGO", footer,
               juce::Justification::centredLeft, false);
    g.drawText("NOW", footer, juce::Justification::centredRight, false);
}

void PitchScope::paintLive(juce::Graphics& g, const plx::ComposedPaint::Frame* frame)
{
    const auto width = static_cast<float>(getWidth());
    const auto h = static_cast<float>(std::max(getHeight() - 1, 0));
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 1.0f));
    const float pw = std::max(width - 20.0f, 0.0f);
    const float ph = std::max(std::max(h - 16.0f, 0.0f) - 12.0f, 0.0f);
    const float yc = 8.0f + ph / 2.0f;
    const float range = ranges[static_cast<size_t>(rangeIndex)];
    const auto y = [&](float v) { return yc - std::clamp(v, -range, range) / range * ph / 2.0f; };
    const auto x = [&](int c) { return 10.0f + static_cast<float>(c) * pw / static_cast<float>(lastColumn); };

    const juce::Rectangle<float> plot(10.0f, 8.0f, pw, ph);
    {
        const juce::Graphics::ScopedSaveState saved(g);
        const juce::Rectangle<int> clip(10, 8, juce::roundToInt(pw), juce::roundToInt(ph));
        g.reduceClipRegion(clip);

        juce::Path extremes, rmsBand;
        std::vector<juce::Point<float>> extremesUp, extremesDown, rmsUp, rmsDown;
        for (int c = 0; c < columns; ++c)
        {
            if (columnLevel[static_cast<size_t>(c)] <= 0.0f)
            {
                closeBand(extremes, extremesUp, extremesDown);
                closeBand(rmsBand, rmsUp, rmsDown);
                continue;
            }
            const float* d = columnDetune.data() + tracers * c;
            float lo = 0.0f, hi = 0.0f;
            double squares = 0.0;
            for (int k = 0; k < tracers; ++k)
            {
                lo = std::min(lo, d[k]);
                hi = std::max(hi, d[k]);
                squares += static_cast<double>(d[k]) * d[k];
            }
            const auto rms = static_cast<float>(std::sqrt(squares / tracers));
            extremesUp.push_back({x(c), y(hi)});
            extremesDown.push_back({x(c), y(lo)});
            rmsUp.push_back({x(c), y(rms)});
            rmsDown.push_back({x(c), y(-rms)});
        }
        closeBand(extremes, extremesUp, extremesDown);
        closeBand(rmsBand, rmsUp, rmsDown);
        std::array<juce::Path, 4> lines;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const int k = 2 + 4 * static_cast<int>(i); // tracers 2, 6, 10 and 14
            auto& line = lines[i];
            bool previousLoud = false;
            for (int c = 0; c < columns; ++c)
            {
                const bool loud = columnLevel[static_cast<size_t>(c)] > 0.0f;
                if (loud)
                {
                    const juce::Point<float> p(x(c), y(columnDetune[static_cast<size_t>(tracers * c + k)]));
                    if (previousLoud)
                        line.lineTo(p);
                    else
                        line.startNewSubPath(p);
                }
                previousLoud = loud;
            }
        }
        if (frame != nullptr)
        {
            // Where the bands and the lines (a few units of mitred stroke around their points)
            // reach, within the clip.
            auto reach = extremes.getBounds().getUnion(rmsBand.getBounds());
            for (const auto& line : lines)
                reach = reach.getUnion(line.getBounds());
            if (!reach.isEmpty())
                frame->drawingWithin(reach.expanded(4.0f).getIntersection(clip.toFloat()));
        }

        g.setGradientFill(fadingWithLevel(plot, 0.12f));
        g.fillPath(extremes);
        g.setGradientFill(fadingWithLevel(plot, 0.22f));
        g.fillPath(rmsBand);

        const juce::PathStrokeType stroke(1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        const auto lineFill = fadingWithLevel(plot, 0.75f);
        for (const auto& line : lines)
        {
            g.setGradientFill(lineFill);
            g.strokePath(line, stroke);
        }
    }

    const juce::Rectangle<float> footer(10.0f, 8.0f + ph + 1.0f, pw, 12.0f);
    // Louder columns count more in the title's spread.
    double weighted = 0.0, weights = 0.0;
    for (int c = 0; c < columns; ++c)
    {
        const float level = columnLevel[static_cast<size_t>(c)];
        if (level <= 0.0f)
            continue;
        double squares = 0.0;
        for (int k = 0; k < tracers; ++k)
        {
            const float d = columnDetune[static_cast<size_t>(tracers * c + k)];
            squares += static_cast<double>(d) * d;
        }
        weighted += level * squares;
        weights += 16.0 * level;
    }
    juce::String title("TAIL PITCH");
    if (weights > 0.0)
        title << juce::String::fromUTF8("  \xc2\xb7  DETUNE \xc2\xb1")
              << static_cast<int>(std::lround(std::sqrt(weighted / weights))) << " CENTS RMS";
    g.setColour(studio::textDim);
    if (frame != nullptr)
    {
        // Centred in the footer, away from the well's edge.
        const float tw = plx::textWidth(g.getCurrentFont(), title);
        frame->drawingWithin(footer.withSizeKeepingCentre(tw + 4.0f, footer.getHeight() + 2.0f));
    }
    g.drawText(title, footer, juce::Justification::centred, false);
}
