/*
 * Compares how peaky and how steady a reverb tail's fine spectrum is between a wet clip and
 * candidate renders of the dry one. Window cuts a clip into half-overlapping frames and turns each
 * into per-band level, contrast and, on request, shape. The constructor runs it over both clips,
 * picks the frames and bands where the tail can be heard, and keeps the wet clip's averages there
 * as the reference. errorDb then analyses a render at just those frames, through usedFrames, and
 * averages over the same ones, so the two sides differ only in sound. Frame numbers mean the same
 * in both only while the render keeps the dry clip's rate and length.
 */
#include "match/search/Smear.h"

#include "match/search/Fft.h"
#include "match/search/FineSpectrum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace sorvan::match
{
namespace
{
float tenLog10(double x)
{
    // The floor of 1e-30 turns silence into -300 dB instead of minus infinity, so differences of
    // levels stay finite.
    return float(10.0 * std::log10(std::max(x, 1e-30)));
}
} // namespace

Smear::Window::Window(double seconds, double sampleRate)
{
    // Rounds in the exponent: 0.17 s at 48 kHz is 8160 samples, log2 about 12.99, so 2^13 = 8192.
    size = 1 << std::clamp(int(std::lround(std::log2(seconds * sampleRate))), 1, 24);
    twiddles = twiddlesFor(size);
    plan = FftPlan(size);
    hann = hannWindow(size);
    const double binHz = sampleRate / size;
    const double topHz = std::min(0.45 * sampleRate, 6000.0);
    for (int k = 0; k < fineBands; ++k)
    {
        const double fc = fineBandHz(k);
        const int lo = int(std::ceil(fc * std::pow(2.0, -1.0 / 6.0) / binHz));
        const int hi = int(std::ceil(fc * std::pow(2.0, 1.0 / 6.0) / binHz));
        // The bin count drops low bands, where a third octave is too narrow: at 8192 points and 48
        // kHz a bin is 5.86 Hz, so bands start at about 300 Hz. lo > 0 also keeps analyse in
        // bounds, since bin 0 would pair with x[size], one past the end.
        if (lo > 0 && hi - lo >= 12 && fc < topHz)
            bands.emplace_back(lo, hi);
    }
}

std::vector<std::vector<Smear::Measure>> Smear::Window::analyse(const Audio& clip,
                                                                const std::vector<int>& frames,
                                                                bool withShape, const StopHook& stop) const
{
    const auto length = std::int64_t(clip.left.size());
    const std::int64_t hop = size / 2;
    std::vector<std::complex<float>> x(static_cast<std::size_t>(size));
    std::vector<float> power;
    std::vector<std::vector<Measure>> rows;
    rows.reserve(frames.size());
    for (const int frame : frames)
    {
        // A stop shows to the caller only as fewer rows than frames; the constructor checks for
        // that.
        if (stopRequested(stop))
            break;
        const std::int64_t start = std::int64_t(frame) * hop;
        for (int i = 0; i < size; ++i)
        {
            const std::int64_t s = start + i;
            // Left goes in as the real part and right as the imaginary part, so one transform
            // serves both channels. Bins k and size - k together hold the two spectra, which is
            // why pairPower is given both.
            x[std::size_t(i)] = s >= 0 && s < length
                                    ? std::complex<float>(clip.left[std::size_t(s)] * hann[std::size_t(i)],
                                                          clip.right[std::size_t(s)] * hann[std::size_t(i)])
                                    : std::complex<float>();
        }
        plan.transform(x.data());

        auto& row = rows.emplace_back(bands.size());
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            const auto [lo, hi] = bands[b];
            const int n = hi - lo;
            power.resize(std::size_t(n));
            for (int k = lo; k < hi; ++k)
                power[std::size_t(k - lo)] = pairPower(x[std::size_t(k)], x[std::size_t(size - k)]);

            Measure& m = row[b];
            // Has to come before the partitioning below, which reorders power and loses which bin
            // each value belongs to.
            if (withShape)
            {
                m.shapeDb.resize(std::size_t(n));
                double sum = 0.0;
                for (int i = 0; i < n; ++i)
                {
                    m.shapeDb[std::size_t(i)] =
                        float(10.0 * std::log10(double(power[std::size_t(i)]) + 1e-20));
                    sum += m.shapeDb[std::size_t(i)];
                }
                // Taking the mean out leaves the shape alone, so a tail that only gets quieter
                // still correlates fully with itself.
                const auto mean = float(sum / n);
                for (float& v : m.shapeDb)
                    v -= mean;
            }

            // The loudest tenth to the end, then the quietest half of the rest to the front.
            const int top = n / 10;
            // Half of all n bins. With the smallest band, n = 12, top is 1 and bottom 6: the
            // loudest bin is set against the quietest six, and the five between count only in the
            // level.
            const int bottom = n / 2;
            std::nth_element(power.begin(), power.begin() + (n - top), power.end());
            std::nth_element(power.begin(), power.begin() + bottom, power.begin() + (n - top));
            const double all = std::accumulate(power.begin(), power.end(), 0.0) / n;
            const double loud =
                top > 0 ? std::accumulate(power.begin() + (n - top), power.end(), 0.0) / top : 0.0;
            const double quiet =
                bottom > 0 ? std::accumulate(power.begin(), power.begin() + bottom, 0.0) / bottom : 0.0;
            m.levelDb = tenLog10(all);
            m.contrastDb = tenLog10(loud) - tenLog10(quiet);
        }
    }
    return rows;
}

double shapeCorrelation(const std::vector<float>& x, const std::vector<float>& y)
{
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    const std::size_t n = std::min(x.size(), y.size());
    // No mean is subtracted here: the result is a true correlation only because analyse has
    // already centred both shapes.
    for (std::size_t i = 0; i < n; ++i)
    {
        sxy += double(x[i]) * y[i];
        sxx += double(x[i]) * x[i];
        syy += double(y[i]) * y[i];
    }
    return sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

Smear::Smear(const Audio& dry, const Audio& wet, bool ignoreDry, const StopHook& stop)
{
    const auto length = std::int64_t(dry.left.size());
    for (const double seconds : windowSeconds)
    {
        Window window(seconds, dry.sampleRate);
        const int n = window.size;
        const int bandCount = int(window.bands.size());
        if (length <= n || bandCount == 0)
            continue;
        // Counts only frames that lie wholly inside the clip: a clip of 3n samples gives 2n / (n /
        // 2) + 1 = 5.
        const int frameCount = int((length - n) / (n / 2) + 1);
        std::vector<int> all(static_cast<std::size_t>(frameCount));
        std::iota(all.begin(), all.end(), 0);
        // The first window kept, not the first length listed: only its wet rows carry shapes, and
        // the steadiness items and errorDb rely on it being index 0.
        const bool first = windows.empty();
        const auto w = window.analyse(wet, all, first, stop);
        const auto d = window.analyse(dry, all, false, stop);
        if (w.size() != all.size() || d.size() != all.size())
        {
            // Stopped: nothing half-measured is kept.
            windows.clear();
            cells.clear();
            steadies.clear();
            return;
        }

        std::vector<float> peakW(static_cast<std::size_t>(bandCount), -300.0f);
        std::vector<float> peakD(peakW);
        for (int f = 0; f < frameCount; ++f)
            for (int b = 0; b < bandCount; ++b)
            {
                peakW[std::size_t(b)] =
                    std::max(peakW[std::size_t(b)], w[std::size_t(f)][std::size_t(b)].levelDb);
                peakD[std::size_t(b)] =
                    std::max(peakD[std::size_t(b)], d[std::size_t(f)][std::size_t(b)].levelDb);
            }
        const float top = *std::max_element(peakW.begin(), peakW.end());

        std::vector<std::vector<char>> active(static_cast<std::size_t>(frameCount),
                                              std::vector<char>(static_cast<std::size_t>(bandCount)));
        std::vector<int> activeFrames;
        for (int f = 0; f < frameCount; ++f)
        {
            bool any = false;
            for (int b = 0; b < bandCount; ++b)
            {
                const auto fb = std::size_t(f);
                const auto bb = std::size_t(b);
                // A band counts if its wet peak is within 45 dB of the loudest band's, and a frame
                // of it if within 45 dB of that band's own peak. The dry clip must also have sunk
                // over 60 dB under its peak there, so that its own sound is not measured as tail.
                // With wet peaks of -10 dB overall and -20 dB in this band, frames above -65 dB
                // pass.
                const bool on = peakW[bb] > top - 45.0f && w[fb][bb].levelDb > peakW[bb] - 45.0f &&
                                (ignoreDry || d[fb][bb].levelDb < peakD[bb] - 60.0f);
                active[fb][bb] = on;
                any = any || on;
            }
            if (any)
                activeFrames.push_back(f);
        }

        const auto count = std::int64_t(activeFrames.size());
        for (int third = 0; third < 3; ++third)
        {
            // Thirds of the active frames, not of the clip's time. Ten active frames split into
            // 0-2, 3-5 and 6-9, with none lost or used twice.
            const auto from = std::size_t(count * third / 3);
            const auto to = std::size_t(count * (third + 1) / 3);
            for (int b = 0; b < bandCount; ++b)
            {
                // windows.size() is the index this window gets when it is pushed at the end of the
                // loop, so the push must stay after the cells are made.
                Cell cell{int(windows.size()), b, {}, 0.0};
                double sum = 0.0;
                for (std::size_t i = from; i < to; ++i)
                {
                    const int f = activeFrames[i];
                    if (!active[std::size_t(f)][std::size_t(b)])
                        continue;
                    cell.frames.push_back(f);
                    sum += w[std::size_t(f)][std::size_t(b)].contrastDb;
                }
                if (cell.frames.size() < 2)
                    continue;
                cell.contrastDb = sum / double(cell.frames.size());
                cells.push_back(std::move(cell));
            }
        }

        if (first)
        {
            // Frames advance by half a window, so even the shortest lag, 2, compares frames that
            // share no samples.
            for (const int lag : steadyLags)
            {
                if (frameCount <= lag)
                    continue;
                for (int b = 0; b < bandCount; ++b)
                {
                    Steady item{b, {}, 0.0};
                    double sum = 0.0;
                    for (int f = 0; f + lag < frameCount; ++f)
                    {
                        if (!active[std::size_t(f)][std::size_t(b)] ||
                            !active[std::size_t(f + lag)][std::size_t(b)])
                            continue;
                        item.pairs.emplace_back(f, f + lag);
                        sum += shapeCorrelation(w[std::size_t(f)][std::size_t(b)].shapeDb,
                                                w[std::size_t(f + lag)][std::size_t(b)].shapeDb);
                    }
                    // Four pairs need at least five active frames of the band, so one of the three
                    // thirds holds two of them and makes a cell. Steadiness items therefore never
                    // exist without cells, and errorDb need only test the cells.
                    if (item.pairs.size() < 4)
                        continue;
                    item.correlation = sum / double(item.pairs.size());
                    steadies.push_back(std::move(item));
                }
            }
        }
        windows.push_back(std::move(window));
    }

    usedFrames.assign(windows.size(), {});
    for (const Cell& cell : cells)
        usedFrames[std::size_t(cell.window)].insert(usedFrames[std::size_t(cell.window)].end(),
                                                    cell.frames.begin(), cell.frames.end());
    for (const Steady& item : steadies)
        for (const auto& [a, b] : item.pairs)
        {
            usedFrames[0].push_back(a);
            usedFrames[0].push_back(b);
        }
    // Cells and pairs share many frames. Removing duplicates has each analysed once per render,
    // and the ascending order lets errorDb size its lookup from the last one.
    for (auto& frames : usedFrames)
    {
        std::sort(frames.begin(), frames.end());
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    }
}

float Smear::errorDb(const Audio& render, float* biasDb) const
{
    if (cells.empty())
        return std::numeric_limits<float>::quiet_NaN();

    std::vector<std::vector<std::vector<Measure>>> rows(windows.size());
    std::vector<std::vector<int>> rowOf(windows.size());
    for (std::size_t w = 0; w < windows.size(); ++w)
    {
        const auto& frames = usedFrames[w];
        rows[w] = windows[w].analyse(render, frames, w == 0 && !steadies.empty());
        // Maps a frame number to its row: used frames 3, 5 and 6 give seven entries, with frame 5
        // at row 1 and unused ones at -1. Only frames listed in usedFrames may be looked up
        // through `at`.
        rowOf[w].assign(frames.empty() ? 1 : std::size_t(frames.back()) + 1, -1);
        for (std::size_t i = 0; i < frames.size(); ++i)
            rowOf[w][std::size_t(frames[i])] = int(i);
    }
    const auto at = [&](int w, int frame, int band) -> const Measure& {
        const auto ww = std::size_t(w);
        return rows[ww][std::size_t(rowOf[ww][std::size_t(frame)])][std::size_t(band)];
    };

    double sum = 0.0, squares = 0.0;
    for (const Cell& cell : cells)
    {
        double m = 0.0;
        for (const int f : cell.frames)
            m += at(cell.window, f, cell.band).contrastDb;
        m /= double(cell.frames.size());
        // Positive where the wet clip has more contrast than the render. The signed sum gives the
        // bias, in which opposite errors cancel; the squares keep them.
        const double d = cell.contrastDb - m;
        sum += d;
        squares += d * d;
    }
    if (biasDb != nullptr)
        *biasDb = float(sum / double(cells.size()));

    for (const Steady& item : steadies)
    {
        double m = 0.0;
        for (const auto& [a, b] : item.pairs)
            m += shapeCorrelation(at(0, a, item.band).shapeDb, at(0, b, item.band).shapeDb);
        m /= double(item.pairs.size());
        // Scales a correlation difference to stand beside decibels: 0.1 counts as 3 dB. One cell
        // off by 2 dB and one such item give sqrt((4 + 9) / 2), about 2.5 dB.
        const double d = 30.0 * (item.correlation - m);
        squares += d * d;
    }
    return float(std::sqrt(squares / double(cells.size() + steadies.size())));
}
} // namespace sorvan::match
