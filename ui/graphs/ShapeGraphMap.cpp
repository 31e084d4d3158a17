/*
 * Renders the decay map, with time running across and frequency upwards on a logarithmic scale
 * from 20 Hz to 20 kHz, and draws the overlays that go on it. buildMapImage turns the model's rows
 * into a cached image and also keeps the per-pixel level, grain and opacity plus per-row and
 * per-column data in members. The overlay painters work from the model and inputs instead of that
 * cache, so they line up with the image only when given the same bounds and rows. Values are
 * treated as energies: decibels are 10 log10 of the ratio to the shared peak.
 */
#include "ui/graphs/ShapeGraph.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Index of the last sample above -60 dB of the peak, 0 when none. */
size_t lastAudible(const std::vector<float>& curve, float peak)
{
    // Testing before decrementing lets the unsigned index cover element 0 and stop without
    // wrapping; an empty curve skips the loop.
    for (size_t i = curve.size(); i-- > 0;)
        if (curve[i] > peak * 1e-6f)
            return i;
    return 0;
}
} // namespace

// An empty area or a model without rows returns early and leaves the previous image and its arrays
// as they were. Otherwise m.times must hold at least one entry in ascending order, and every row,
// as well as a non-empty m.early, must reach as far as the samples picked from it.
void ShapeGraph::buildMapImage(const Model& m)
{
    const int width = static_cast<int>(std::ceil(m.bounds.getWidth()));
    const int height = static_cast<int>(std::ceil(m.bounds.getHeight()));
    const int rowCount = static_cast<int>(m.rows.size());
    if (width <= 0 || height <= 0 || rowCount == 0)
        return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);

    // Each column shows the latest sample whose x lies at or before the column's centre.
    std::vector<size_t> sampleOf(w);
    columnTimes.resize(w);
    // Carried over from column to column, so the times are walked once for the whole width.
    // Columns before the second sample's x use sample 0.
    size_t i = 0;
    for (size_t x = 0; x < w; ++x)
    {
        const float px = m.bounds.getX() + static_cast<float>(x) + 0.5f;
        while (i + 1 < m.times.size() && px > m.xOf(m.times[i + 1]))
            ++i;
        sampleOf[x] = i;
        columnTimes[x] = m.times[i];
    }

    // Row-major, one value per model row and column. The 1e-9 floor keeps log10 away from zero and
    // limits values to -90 dB, already below the -60 dB where the map fades out.
    std::vector<float> db(static_cast<size_t>(rowCount) * w);
    for (size_t r = 0; r < static_cast<size_t>(rowCount); ++r)
        for (size_t x = 0; x < w; ++x)
            db[r * w + x] = 10.0f * std::log10(std::max(1e-9f, m.rows[r][sampleOf[x]] / m.peak));

    // White overlay strength per column, from 0 at -60 dB to 0.6 at the peak. For e at a
    // thousandth of the peak (-30 dB), a is 0.5 and the glow about 0.11.
    earlyGlow.assign(w, 0.0f);
    if (!m.early.empty())
        for (size_t x = 0; x < w; ++x)
        {
            const float e = m.early[sampleOf[x]];
            if (e <= 0.0f)
                continue;
            const float a = std::clamp(
                1.0f + 20.0f * std::log10(std::max(1e-6f, std::sqrt(e / m.peak))) / 60.0f, 0.0f, 1.0f);
            earlyGlow[x] = std::clamp(0.6f * std::pow(a, 2.5f), 0.0f, 0.6f);
        }

    // The grain is seeded afresh for every build, so one size and one set of inputs always
    // give the same picture.
    const float smooth = inputs.freeze ? 1.0f : inputs.smoothness;
    juce::Random random(11);
    rowColours.resize(h);
    mapDb.resize(w * h);
    mapGrain.resize(w * h);
    mapAlpha.resize(w * h);

    // Created without clearing, which is fine because the loops below write every pixel.
    mapImage = juce::Image(juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData pixels(mapImage, juce::Image::BitmapData::writeOnly);
    for (size_t y = 0; y < h; ++y)
    {
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
        // Pixel centres map to fractional model rows, with row 0 at the bottom. With 100 pixels
        // and 11 rows, y = 0 gives r = 9.95, a blend of 5% row 9 and 95% row 10. Clamping r1 keeps
        // a single-row model in range.
        const float r = static_cast<float>(rowCount - 1) * (1.0f - v);
        const auto r0 = static_cast<size_t>(std::floor(r));
        const auto r1 = std::min(r0 + 1, static_cast<size_t>(rowCount - 1));
        const float frac = r - static_cast<float>(r0);
        const auto colour = bandColourAt(20.0f * std::pow(1000.0f, 1.0f - v));
        rowColours[y] = colour;

        for (size_t x = 0; x < w; ++x)
        {
            // Frozen counts as 0 dB everywhere, and smooth is then 1, so the band colours fill the
            // map at full strength with just the early glow on top.
            const float d = inputs.freeze ? 0.0f : db[r0 * w + x] * (1.0f - frac) + db[r1 * w + x] * frac;
            // -60 dB and below gives 0 and the peak gives 1; the exponent darkens the middle, so
            // -30 dB gives about 0.38 instead of 0.5.
            const float level = std::pow(std::clamp((d + 60.0f) / 60.0f, 0.0f, 1.0f), 1.4f);
            // Drawn for every pixel, even silent ones, so the grain pattern depends on the image
            // size and not on the levels.
            const float u = random.nextFloat();
            // Cubing u makes most pixels dim and a few bright: at smoothness 0 the factor runs
            // from 0.35 to just under 1.65, and u = 0.5 gives about 0.51. Smoothness 1 removes the
            // grain.
            const float grain = smooth + (1.0f - smooth) * (0.35f + 1.3f * u * u * u);
            const float alpha = std::clamp(level * grain, 0.0f, 1.0f);
            const size_t p = y * w + x;
            mapDb[p] = d;
            mapGrain[p] = grain;
            mapAlpha[p] = alpha;
            auto c = studio::well.interpolatedWith(colour, alpha);
            if (earlyGlow[x] > 0.0f)
                c = c.interpolatedWith(juce::Colours::white, earlyGlow[x]);
            pixels.setPixelColour(static_cast<int>(x), static_cast<int>(y), c);
        }
    }
}

void ShapeGraph::paintMapBands(juce::Graphics& g, const Model& m)
{
    const float dashes[] = {3.0f, 3.0f};
    for (const auto& [hz, colour] : {std::pair{inputs.lowCrossoverHz, sorvanui::lows},
                                     std::pair{inputs.highCrossoverHz, sorvanui::highs}})
    {
        const float y = frequencyY(hz, m.bounds.getY(), m.bounds.getHeight());
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(0xB2)));
        g.drawDashedLine({m.bounds.getX(), y, m.bounds.getRight(), y}, dashes, 2, 0.8f);
    }
}

void ShapeGraph::paintMapEdge(juce::Graphics& g, const Model& m)
{
    // A frozen tail does not fall, so it has no edge or decay times to mark.
    if (inputs.freeze || m.rows.empty())
        return;
    const auto& b = m.bounds;
    const float bottom = b.getBottom();
    const int rowCount = static_cast<int>(m.rows.size());

    // Where each frequency has fallen 60 dB below the overall peak.
    if (rowCount >= 2)
    {
        std::vector<juce::Point<float>> edge;
        for (int r = 0; r < rowCount; ++r)
        {
            const auto last = lastAudible(m.rows[static_cast<size_t>(r)], m.peak);
            edge.push_back({m.xOf(m.times[last]), bottom - b.getHeight() * static_cast<float>(r) /
                                                               static_cast<float>(rowCount - 1)});
        }
        for (int k = 0; k + 1 < rowCount; ++k)
        {
            // Colour is taken at the segment's middle on the logarithmic scale; with 11 rows the
            // lowest segment uses about 28 Hz.
            const float hz =
                20.0f * std::pow(1000.0f, (static_cast<float>(k) + 0.5f) / static_cast<float>(rowCount - 1));
            g.setColour(bandColourAt(hz));
            g.drawLine({edge[static_cast<size_t>(k)], edge[static_cast<size_t>(k) + 1]}, 2.0f);
        }
    }

    struct Marker
    {
        float frequency;
        float seconds;
        juce::Colour colour;
        // Refers into the model, which outlives this local array.
        const std::vector<float>& curve;
    };
    const auto& in = inputs;
    // One marker per band, placed inside it: crossovers of 200 Hz and 5 kHz put them at 100 Hz, 1
    // kHz (the geometric mean) and 10 kHz. The high one is capped at the top of the scale.
    const Marker markers[] = {
        {0.5f * in.lowCrossoverHz, in.lowDecaySeconds, sorvanui::lows, m.lows},
        {std::sqrt(in.lowCrossoverHz * in.highCrossoverHz), in.decaySeconds, plx::Accents::sorvan.primary,
         m.mid},
        {std::min(2.0f * in.highCrossoverHz, 20000.0f), in.highDecaySeconds, sorvanui::highs, m.highs},
    };
    g.setFont(plx::GunmetalLookAndFeel::font(11.0f, true));
    for (const auto& marker : markers)
    {
        // Position comes from the modelled curve while the label shows the decay time from the
        // inputs, so the two need not agree exactly.
        const float cx = m.xOf(m.times[lastAudible(marker.curve, m.peak)]);
        const float cy = frequencyY(marker.frequency, b.getY(), b.getHeight());
        g.setColour(studio::well);
        g.fillEllipse(cx - 4.5f, cy - 4.5f, 9.0f, 9.0f);
        g.setColour(marker.colour);
        g.drawEllipse(cx - 4.0f, cy - 4.0f, 8.0f, 8.0f, 1.8f);

        // Near the right edge the label goes to the marker's left.
        const auto text = juce::String(marker.seconds, 1) + " s";
        const float tw = plx::textWidth(g.getCurrentFont(), text) + 4.0f;
        // With the right edge at 300, cx = 270 and tw = 30, the label would end at 310, so it
        // flips and starts at 230.
        const bool toLeft = cx + 10.0f + tw > b.getRight();
        const float tx = toLeft ? cx - 10.0f - tw : cx + 10.0f;
        g.setColour(studio::well.withAlpha(static_cast<juce::uint8>(0xCC)));
        g.fillRoundedRectangle(tx - 2.0f, cy - 7.0f, std::max(0.0f, tw + 4.0f), 14.0f, 3.0f);
        g.setColour(marker.colour);
        g.drawText(text, juce::Rectangle<float>(tx, cy - 7.0f, tw, 14.0f),
                   toLeft ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
    }
}
