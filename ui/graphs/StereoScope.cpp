#include "ui/graphs/StereoScope.h"

#include "engine/simd/Lanes.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "ui/graphs/ScopedWell.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
using sorvan::F4;

constexpr float sqrt2 = 1.4142135f;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

/** One trapezoidal state-variable section with Butterworth damping in each lane: returns the
    low-pass output and sets `high` to the high-pass output. */
inline F4 section(F4& s1, F4& s2, F4 x, F4 g, F4 a, F4& high)
{
    const F4 t1 = a * (s1 + g * (x - s2));
    const F4 t2 = s2 + g * t1;
    s1 = F4(2.0f) * t1 - s1;
    s2 = F4(2.0f) * t2 - s2;
    high = x - F4(sqrt2) * t1 - t2;
    return t2;
}

/** The split of both channels with its filter states in lanes, loaded once per tick. Per
    crossover the first stage holds (mid low A, mid high C, side low A, side high C), all fed
    with the crossover's input, and the second (mid low B, mid high D, side low B, side high
    D), fed with the first's outputs; each lane computes exactly what its section alone would. */
struct LaneSplit
{
    std::array<F4, StereoScope::splits> firstS1, firstS2, secondS1, secondS2, g, a;

    LaneSplit(const std::array<StereoScope::Split, StereoScope::splits>& mid,
              const std::array<StereoScope::Split, StereoScope::splits>& side, const float* gains,
              const float* coefficients)
    {
        for (size_t k = 0; k < firstS1.size(); ++k)
        {
            const auto &m = mid[k], &s = side[k];
            firstS1[k] = F4::set(m.lowA.s1, m.highC.s1, s.lowA.s1, s.highC.s1);
            firstS2[k] = F4::set(m.lowA.s2, m.highC.s2, s.lowA.s2, s.highC.s2);
            secondS1[k] = F4::set(m.lowB.s1, m.highD.s1, s.lowB.s1, s.highD.s1);
            secondS2[k] = F4::set(m.lowB.s2, m.highD.s2, s.lowB.s2, s.highD.s2);
            g[k] = F4(gains[k]);
            a[k] = F4(coefficients[k]);
        }
    }

    void store(std::array<StereoScope::Split, StereoScope::splits>& mid,
               std::array<StereoScope::Split, StereoScope::splits>& side) const
    {
        for (size_t k = 0; k < firstS1.size(); ++k)
        {
            float v[4][4];
            firstS1[k].store(v[0]);
            firstS2[k].store(v[1]);
            secondS1[k].store(v[2]);
            secondS2[k].store(v[3]);
            auto &m = mid[k], &s = side[k];
            m.lowA = {v[0][0], v[1][0]};
            m.highC = {v[0][1], v[1][1]};
            s.lowA = {v[0][2], v[1][2]};
            s.highC = {v[0][3], v[1][3]};
            m.lowB = {v[2][0], v[3][0]};
            m.highD = {v[2][1], v[3][1]};
            s.lowB = {v[2][2], v[3][2]};
            s.highD = {v[2][3], v[3][3]};
        }
    }

    /** Splits n mid and side samples into ten bands each and hands every sample's bands to
        use(j, mb, sb) in sample order. Each crossover's fourth-order low part is a band, its
        high part goes on to the next crossover. The crossovers run as a wavefront: at step t
        crossover k works on sample t − k, so the nine of a step do not wait for each other,
        while each still takes its own samples in order. */
    template <typename Use> void run(const float* mid, const float* side, int n, Use&& use)
    {
        constexpr int crossovers = StereoScope::splits;
        // Rows of band values for the samples in flight, by sample number.
        constexpr int rows = 16;
        static_assert(rows > crossovers);
        float mb[rows][StereoScope::bands], sb[rows][StereoScope::bands];
        // Lanes 0 and 2: the low paths.
        const F4 lowLanes = F4::set(0.0f, 1.0f, 0.0f, 1.0f) == F4::zero();
        std::array<F4, crossovers> in{};
        for (int t = 0; t < n + crossovers - 1; ++t)
        {
            // From the last crossover back, so that each takes its input before the one
            // before it hands on the next.
            for (int k = crossovers - 1; k >= 0; --k)
            {
                const int j = t - k;
                if (j < 0 || j >= n)
                    continue;
                const auto i = static_cast<size_t>(k);
                const F4 x = k == 0 ? F4::set(mid[j], mid[j], side[j], side[j]) : in[i];
                F4 high, highOut;
                const F4 low = section(firstS1[i], firstS2[i], x, g[i], a[i], high);
                const F4 band =
                    section(secondS1[i], secondS2[i], select(lowLanes, low, high), g[i], a[i], highOut);
                float out[4];
                band.store(out);
                const int row = j % rows;
                mb[row][k] = out[0];
                sb[row][k] = out[2];
                // The high paths' outputs (lanes 1 and 3) feed both stages of the next crossover.
                const F4 next = select(lowLanes, swapAdjacent(highOut), highOut);
                if (k + 1 < crossovers)
                    in[i + 1] = next;
                else
                {
                    next.store(out);
                    mb[row][crossovers] = out[0];
                    sb[row][crossovers] = out[2];
                }
            }
            if (const int done = t - (crossovers - 1); done >= 0)
                use(done, mb[done % rows], sb[done % rows]);
        }
    }
};

/** The colour of a group: lows green, mids the product's blue, highs amber. */
juce::Colour groupColour(int group)
{
    const juce::Colour colours[]{sorvanui::lows, plx::Accents::sorvan.primary, sorvanui::highs};
    return colours[group];
}

/** The diagonals' colour; the trail is drawn at its opacity. */
juce::Colour diagonalColour()
{
    return studio::line.withAlpha(static_cast<juce::uint8>(0xB2));
}

/** The colour with its alpha byte times q, to the nearest integer, at most 255. */
juce::Colour dimmed(juce::Colour c, float q)
{
    return c.withAlpha(static_cast<juce::uint8>(std::min(255L, std::lround(c.getAlpha() * q))));
}
} // namespace

StereoScope::StereoScope(SorvanAudioProcessor& p)
    : processor(p), lowXoverValue(p.parameters.getRawParameterValue("lowxover")),
      highXoverValue(p.parameters.getRawParameterValue("highxover")),
      samplesSeen(p.stereoRing.sampleCount.load(std::memory_order_acquire))
{
    // Capacity for a whole tick while hidden, so that steady operation never allocates.
    midScratch.reserve(StereoRing::capacity);
    sideScratch.reserve(StereoRing::capacity);
    dots.reserve(dotBudget + 520 * bands);
    pendingMid.reserve(dotBudget + 520 * bands);
    sortedDots.reserve(dotBudget + 520 * bands);
    startTimerHz(30);
}

StereoScope::~StereoScope()
{
    stopTimer();
}

int StereoScope::groupOf(int band) const
{
    const float centre = bandCentreHz[static_cast<size_t>(band)];
    return lowCrossoverHz > centre ? 0 : highCrossoverHz > centre ? 1 : 2;
}

void StereoScope::timerCallback()
{
    const juce::ScopedNoDenormals noDenormals; // the crossovers ring down to nothing in silence
    auto& ring = processor.stereoRing;
    lowCrossoverHz = lowXoverValue->load();
    highCrossoverHz = highXoverValue->load();

    const double fs = ring.sampleRate.load();
    if (!(fs == sampleRate))
    {
        sampleRate = fs;
        for (size_t k = 0; k < splitG.size(); ++k)
            // Crossovers above 0.45 times the rate move down to it.
            splitG[k] = static_cast<float>(std::tan(
                juce::MathConstants<double>::pi * std::min(0.45 * fs, static_cast<double>(splitHz[k])) / fs));
    }

    const std::uint64_t total = ring.sampleCount.load(std::memory_order_acquire);
    const std::uint64_t fresh = total - samplesSeen; // a total that went backwards counts as a full ring
    const int n =
        fresh < StereoRing::capacity ? static_cast<int>(fresh) : static_cast<int>(StereoRing::capacity);
    samplesSeen = total;
    ++ticksSincePaint;

    std::array<double, bands> sumMid{}, sumSide{};
    if (n > 0)
    {
        midScratch.resize(static_cast<size_t>(n));
        sideScratch.resize(static_cast<size_t>(n));
        ring.copyNewest(midScratch.data(), sideScratch.data(), n);

        std::array<float, bands> norm{};
        for (size_t b = 0; b < norm.size(); ++b)
            norm[b] = static_cast<float>((fastMid[b] + fastSide[b]) * (1.0 - 0.85));
        std::array<float, splits> a{};
        for (size_t k = 0; k < a.size(); ++k)
            a[k] = 1.0f / (1.0f + splitG[k] * (splitG[k] + sqrt2));
        const int stride = std::max(n / 250, 1);
        int nextInstant = 0; // the samples come in order: every stride-th makes dots

        LaneSplit lanes(midSplits, sideSplits, splitG.data(), a.data());
        lanes.run(midScratch.data(), sideScratch.data(), n, [&](int j, const float* mb, const float* sb) {
            const float m = midScratch[static_cast<size_t>(j)];
            const float s = sideScratch[static_cast<size_t>(j)];
            if (j == nextInstant)
            {
                nextInstant += stride;
                // m + s is the left channel, m - s the right.
                const float level = std::max({std::abs(m + s), std::abs(m - s), 0.001f});
                const float radius = std::clamp((20.0f * std::log10(level) + 48.0f) / 48.0f, 0.0f, 1.0f);
                for (int b = 0; b < bands; ++b)
                {
                    const float mag = std::sqrt(mb[b] * mb[b] + sb[b] * sb[b]);
                    if (mag < 0.001f)
                        continue;
                    // Only the mid's sign is dropped: dots never point downwards, and the
                    // side's sign says left or right. The angle, atan2(-side, |mid|), is
                    // worked out when the dot is wanted.
                    const float angle = -sb[b];
                    pendingMid.push_back(std::abs(mb[b]));
                    const float weight = norm[static_cast<size_t>(b)] > 0.0f
                                             ? std::min(0.5f * mag * mag / norm[static_cast<size_t>(b)], 1.0f)
                                             : 0.5f;
                    dots.push_back({b, angle, radius, weight});
                }
            }
            for (int b = 0; b < bands; ++b)
            {
                sumMid[static_cast<size_t>(b)] += mb[b] * mb[b];
                sumSide[static_cast<size_t>(b)] += sb[b] * sb[b];
            }
        });
        lanes.store(midSplits, sideSplits);
        for (size_t b = 0; b < sumMid.size(); ++b)
        {
            sumMid[b] /= n;
            sumSide[b] /= n;
        }
    }

    for (size_t b = 0; b < sumMid.size(); ++b)
    {
        fastMid[b] = 0.85 * fastMid[b] + sumMid[b];
        fastSide[b] = 0.85 * fastSide[b] + sumSide[b];
        slowMid[b] = 0.97 * slowMid[b] + sumMid[b];
        slowSide[b] = 0.97 * slowSide[b] + sumSide[b];
    }

    if (dots.size() > dotBudget)
    {
        const std::size_t dropped = dots.size() - dotBudget;
        dots.erase(dots.begin(), dots.begin() + static_cast<std::ptrdiff_t>(dropped));
        settledDots -= std::min(dropped, settledDots);
        pendingMid.erase(pendingMid.begin(), pendingMid.begin() + static_cast<std::ptrdiff_t>(dropped));
    }

    studio::repaintIfShowing(*this);
}

void StereoScope::settleDots()
{
    for (std::size_t i = settledDots; i < dots.size(); ++i)
        dots[i].angle = std::atan2(dots[i].angle, pendingMid[i]);
    settledDots = dots.size();
}

void StereoScope::dropDots()
{
    dots.clear();
    pendingMid.clear();
    settledDots = 0;
}

juce::String StereoScope::widthText(int group, bool& phase) const
{
    double mid = 0.0, side = 0.0;
    for (int b = 0; b < bands; ++b)
        if (groupOf(b) == group)
        {
            mid += slowMid[static_cast<size_t>(b)];
            side += slowSide[static_cast<size_t>(b)];
        }
    phase = false;
    if (!(mid + side > 1.0e-6))
        return "-";
    // Unrelated channels at equal level give 100 %, mono 0 %; more side than mid takes
    // channels partly opposite in phase.
    const auto pct = std::lround(100.0 * std::sqrt(side / std::max(mid, 1.0e-12)));
    phase = pct > 100;
    return juce::String(std::min(pct, 100L)) + " %";
}

int StereoScope::readoutAt(juce::Point<float> p) const
{
    for (int g = 0; g < 3; ++g)
        if (readoutAreas[static_cast<size_t>(g)].expanded(4.0f, 3.0f).contains(p))
            return g;
    return -1;
}

void StereoScope::paint(juce::Graphics& g)
{
    // Opaque in the editor: the well, the rings and their labels and the backdrop beneath
    // stand still; the trail and the readouts are composed over them in device pixels.
    studio::paintInWell(
        g, *this, composed, 0, [this](juce::Graphics& still) { paintStill(still); },
        [this](juce::Graphics& live, const plx::ComposedPaint::Frame* frame) {
            composing = frame;
            paintLive(live);
            composing = nullptr;
        },
        true);
}

StereoScope::Disc StereoScope::disc() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(std::max(getHeight() - 1, 0));
    const float plotW = std::max(w - 20.0f, 0.0f);
    const float plotH = std::max(std::max(h - 16.0f, 0.0f) - 12.0f, 0.0f);
    const float rim = std::min(plotH - 15.0f, plotW / 2.0f - 16.0f);
    const float cx = 10.0f + plotW / 2.0f;
    const float baseY = 8.0f + plotH;
    const float cy = baseY - 11.0f;
    return {cx, cy, rim, baseY};
}

void StereoScope::paintStill(juce::Graphics& g)
{
    const auto font = plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 1.0f);
    g.setFont(font);
    const auto [cx, cy, rim, baseY] = disc();
    // Structured bindings are copied in by name: clang 14 captures none by reference.
    const auto arc = [cx = cx, cy = cy](float r, bool closed) {
        juce::Path p;
        p.addCentredArc(cx, cy, r, r, 0.0f, -halfPi, halfPi, true);
        if (closed)
            p.closeSubPath();
        return p;
    };
    const float dashes[]{2.0f, 3.0f};

    g.setColour(studio::line.withAlpha(static_cast<juce::uint8>(0xE6)));
    for (const float share : {36.0f, 24.0f, 12.0f})
    {
        juce::Path dashed;
        juce::PathStrokeType(1.0f).createDashedStroke(dashed, arc(share / 48.0f * rim, false), dashes, 2);
        g.fillPath(dashed);
    }
    g.setColour(studio::line);
    g.strokePath(arc(rim, true), juce::PathStrokeType(1.0f));
    g.drawLine(cx, cy, cx, cy - rim, 1.0f);
    g.setColour(diagonalColour());
    const float diagonal = 0.70710677f * rim;
    g.drawDashedLine({cx, cy, cx - diagonal, cy - diagonal}, dashes, 2, 1.0f);
    g.drawDashedLine({cx, cy, cx + diagonal, cy - diagonal}, dashes, 2, 1.0f);

    // Beside and under the disc, where no dot reaches.

    g.setColour(studio::textFaint.withAlpha(static_cast<juce::uint8>(0xB2)));
    g.drawText("L", juce::Rectangle<float>(cx - rim - 14.0f, cy - 12.0f, 10.0f, 12.0f),
               juce::Justification::centred, false);
    g.drawText("R", juce::Rectangle<float>(cx + rim + 4.0f, cy - 12.0f, 10.0f, 12.0f),
               juce::Justification::centred, false);
    // Centred under the right-hand ends of the rings.
    for (const auto& [share, text] :
         {std::pair<float, const char*>{12.0f, "-36"}, {24.0f, "-24"}, {36.0f, "-12"}, {48.0f, "0 DB"}})
    {
        const float r = share / 48.0f * rim;
        const float tw = plx::textWidth(font, text);
        g.drawText(text, juce::Rectangle<float>(cx + r - tw / 2.0f - 1.0f, cy + 1.0f, tw + 2.0f, 10.0f),
                   juce::Justification::centredLeft, false);
    }
}

void StereoScope::paintLive(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(std::max(getHeight() - 1, 0));
    const juce::Rectangle<float> wellArea(0.0f, 0.0f, w, h);
    const auto font = plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 1.0f);
    g.setFont(font);
    const auto [cx, cy, rim, baseY] = disc();
    // The trail is drawn at the opacity of the diagonals' colour, which it has always found
    // in force.
    g.setColour(diagonalColour());
    paintDots(g, wellArea, {cx, cy}, rim);

    const float textW = plx::textWidth(font, "000 %");
    std::array<float, 3> labelW{}, cellW{};
    for (size_t i = 0; i < 3; ++i)
    {
        labelW[i] = plx::textWidth(font, juce::String(groupLabels[i]) + " ");
        cellW[i] = textW + labelW[i] + 11.0f;
    }
    float x = std::round(cx - (cellW[0] + cellW[1] + cellW[2] + 28.0f) / 2.0f);
    const float rowY = baseY + 1.0f;
    for (size_t i = 0; i < 3; ++i)
    {
        bool phase = false;
        const auto value = widthText(static_cast<int>(i), phase);
        outOfPhase[i] = phase;
        readoutAreas[i] = {x, rowY, cellW[i], 12.0f};
        if (composing != nullptr)
            composing->drawingWithin(readoutAreas[i].expanded(2.0f));

        g.setColour(groupColour(static_cast<int>(i)));
        if (shown[i])
            g.fillRect(juce::Rectangle<float>(x, rowY + 6.0f - 3.5f, 7.0f, 7.0f));
        else
            g.drawRect(juce::Rectangle<float>(x + 0.5f, rowY + 6.0f - 3.0f, 6.0f, 6.0f), 1.0f);

        const float q = shown[i] ? 1.0f : 0.45f;
        g.setColour(dimmed(studio::textFaint, q));
        g.drawText(juce::String(groupLabels[i]) + " ",
                   juce::Rectangle<float>(x + 11.0f, rowY, labelW[i] + 2.0f, 12.0f),
                   juce::Justification::centredLeft, false);
        g.setColour(dimmed(phase ? sorvanui::highs : studio::textDim, q));
        g.drawText(value, juce::Rectangle<float>(x + 11.0f + labelW[i], rowY, textW + 2.0f, 12.0f),
                   juce::Justification::centredLeft, false);
        x += cellW[i] + 14.0f;
    }
}

void StereoScope::paintDots(juce::Graphics& g, juce::Rectangle<float> wellArea, juce::Point<float> centre,
                            float radius)
{
    const float scale = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const auto width = static_cast<int>(std::ceil(scale * wellArea.getWidth()));
    const auto height = static_cast<int>(std::ceil(scale * wellArea.getHeight()));
    const bool sameScale =
        std::abs(trailScale - scale) <= std::numeric_limits<float>::min() ||
        std::abs(trailScale - scale) <= std::max(trailScale, scale) * std::numeric_limits<float>::epsilon();
    if (width <= 0 || height <= 0)
    {
        // Nothing to draw into; the trail starts afresh once the scope has a size again.
        trail = {};
        trailScale = scale;
        dropDots();
        ticksSincePaint = 0;
        return;
    }
    if (!trail.isValid() || trail.getWidth() != width || trail.getHeight() != height || !sameScale)
    {
        trail = juce::Image(juce::Image::ARGB, width, height, true, juce::NativeImageType());
        trailRows.assign(static_cast<std::size_t>(height), {});
    }
    trailScale = scale;

    {
        const juce::Image::BitmapData pixels(trail, juce::Image::BitmapData::readWrite);
        if (ticksSincePaint >= 1)
        {
            // One integer pass fades the whole trail by 0.7 per tick since the last paint; rows
            // and columns known to be clear stay clear, and each row's range shrinks to the
            // pixels still visible.
            const double f = std::pow(0.7, std::min(ticksSincePaint, 20));
            ticksSincePaint = 0;
            const auto k = static_cast<unsigned>(std::lround(f * 256.0));
            for (int y = 0; y < pixels.height; ++y)
            {
                auto& range = trailRows[static_cast<std::size_t>(y)];
                if (range.isEmpty())
                    continue;
                auto* bytes = pixels.getLinePointer(y) + range.getStart() * pixels.pixelStride;
                const int count = range.getLength() * pixels.pixelStride;
                for (int i = 0; i < count; ++i)
                    bytes[i] = static_cast<juce::uint8>((bytes[i] * k) >> 8);
                const auto* row = reinterpret_cast<const juce::uint32*>(pixels.getLinePointer(y));
                int first = range.getStart(), last = range.getEnd() - 1;
                while (first <= last && row[first] == 0)
                    ++first;
                while (last >= first && row[last] == 0)
                    --last;
                range = first <= last ? juce::Range<int>(first, last + 1) : juce::Range<int>();
            }
        }

        settleDots();
        // Lows are drawn last, over the others; within a group the order stays.
        {
            // A stable sort by group, highs first: one pass per group, into kept room.
            std::array<int, bands> groups{};
            for (int b = 0; b < bands; ++b)
                groups[static_cast<std::size_t>(b)] = groupOf(b);
            sortedDots.clear();
            for (int group = 2; group >= 0; --group)
                for (const auto& dot : dots)
                    if (groups[static_cast<std::size_t>(dot.band)] == group)
                        sortedDots.push_back(dot);
            dots.swap(sortedDots);
        }
        const int d = std::max(static_cast<int>(std::lround(scale)), 1);
        const int half = d >> 1;
        for (const auto& dot : dots)
        {
            const int group = groupOf(dot.band);
            if (!shown[static_cast<size_t>(group)])
                continue;
            const float r = dot.radius * radius;
            const int y0 = static_cast<int>(scale * (centre.y - std::cos(dot.angle) * r)) - half;
            const int x0 = static_cast<int>(scale * (centre.x + std::sin(dot.angle) * r)) - half;
            const auto alpha = static_cast<juce::uint32>(dot.weight * 230.0f);
            const juce::PixelARGB colour =
                groupColour(group).withAlpha(static_cast<juce::uint8>(0xFF)).getPixelARGB();
            const int left = std::max(x0, 0), right = std::min(x0 + d, pixels.width);
            if (left >= right)
                continue;
            for (int y = std::max(y0, 0); y < std::min(y0 + d, pixels.height); ++y)
            {
                auto& range = trailRows[static_cast<std::size_t>(y)];
                range = range.isEmpty() ? juce::Range<int>(left, right)
                                        : range.getUnionWith(juce::Range<int>(left, right));
                for (int x = left; x < right; ++x)
                    reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y))->blend(colour, alpha);
            }
        }
    }
    dropDots();

    const juce::Rectangle<float> placement{0.0f, 0.0f, static_cast<float>(trail.getWidth()) / scale,
                                           static_cast<float>(trail.getHeight()) / scale};
    if (composing != nullptr)
    {
        // Only the device pixels that visible trail pixels reach change the frame: the rest of
        // the scaled trail is clear, which the blend leaves as it is.
        const auto& frame = *composing;
        plx::scaledFootprint(trailRows, trail.getWidth(), placement, frame.grid, footprint);
        const auto area = frame.grid.pixelsTouching(placement);
        if (footprint.empty() || area.isEmpty())
            return;
        if (!scaledTrail.isValid() || scaledTrail.getWidth() != area.getWidth() ||
            scaledTrail.getHeight() != area.getHeight())
            scaledTrail = juce::Image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
        for (const auto& rect : footprint)
        {
            plx::renderScaled(trail, placement, frame.grid, scaledTrail, area.getPosition(), rect, true,
                              diagonalColour().getAlpha());
            frame.drawingWithin(rect);
            frame.blend(scaledTrail, area.getPosition(), rect);
        }
    }
    else if (!g.getClipBounds().isEmpty())
        g.drawImageTransformed(trail, juce::AffineTransform::scale(1.0f / scale));
}

bool StereoScope::hitTest(int x, int y)
{
    return readoutAt({static_cast<float>(x), static_cast<float>(y)}) >= 0;
}

void StereoScope::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(readoutAt(e.position) >= 0 ? juce::MouseCursor::PointingHandCursor
                                              : juce::MouseCursor::NormalCursor);
}

void StereoScope::mouseUp(const juce::MouseEvent& e)
{
    const int g = readoutAt(e.position);
    if (g < 0 || e.mouseWasDraggedSinceMouseDown())
        return;
    shown[static_cast<size_t>(g)] = !shown[static_cast<size_t>(g)];
    repaint();
}

juce::String StereoScope::getTooltip()
{
    const int g = readoutAt(getMouseXYRelative().toFloat());
    if (g >= 0 && outOfPhase[static_cast<size_t>(g)])
        return "Amber: left and right are partly opposite in phase, so this band may thin out in mono";
    return {};
}
