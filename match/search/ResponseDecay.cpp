#include "match/search/ResponseDecay.h"

#include "engine/Reverb.h"
#include "match/search/Clips.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/Fft.h"
#include "match/search/Match.h"
#include "match/search/SearchSpace.h"
#include "match/search/TailDecay.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace sorvan::match
{
namespace
{
std::size_t powerOfTwoAtLeast(std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// One octave's band pass: two second-order sections at the centre, Q of sqrt 2.
struct BandPass
{
    BandPass(double hz, double rate)
    {
        const double w = 2.0 * M_PI * hz / rate;
        const double alpha = std::sin(w) / (2.0 * std::sqrt(2.0));
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    /** Both sections' response at f cycles per sample. */
    std::complex<double> at(double f) const
    {
        const double omega = 2.0 * M_PI * f;
        const std::complex<double> z1 = std::polar(1.0, -omega), z2 = std::polar(1.0, -2.0 * omega);
        const auto one = (b0 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
        return one * one;
    }
    double b0, b2, a1, a2;
};

// How far a band's response must stand above its estimation noise for its T30 to be read.
constexpr double clearOfNoiseDb = 35.0;
// How far under the band's start its decay is read to: a T30.
constexpr double deepestReadDb = 35.0;
// The rougher reading (ResponseDecay::roughSeconds): a T15 where the response stands 25 dB clear.
constexpr double roughClearOfNoiseDb = 25.0;
constexpr double roughDeepestDb = 20.0;
// The level a response read through a tonal dry sound may hold once it has fallen: how far and
// how soon it falls first, how long the level is looked at after, how much more slowly than
// that first fall it may fall, and how far over the noise it stands (readBand).
constexpr double plateauFallDb = 30.0;
constexpr double plateauWithinSeconds = 0.3;
constexpr double plateauSeconds = 0.5;
constexpr double plateauSlowerBy = 10.0;
constexpr double plateauClearDb = 10.0;

std::vector<float> octaveBand(const std::vector<float>& x, double hz, double rate)
{
    const BandPass bp(hz, rate);
    std::vector<float> y(x.size());
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double v = x[i];
        for (int s = 0; s < 2; ++s)
        {
            const double out = bp.b0 * v + bp.b2 * x2[s] - bp.a1 * y1[s] - bp.a2 * y2[s];
            x2[s] = x1[s];
            x1[s] = v;
            y2[s] = y1[s];
            y1[s] = out;
            v = out;
        }
        y[i] = float(v);
    }
    return y;
}

// The 60 dB time of a least-squares line through the backward-integrated energy between 5
// and deepestDb under its start; 0 where it never falls that far.
double t30Of(const std::vector<double>& edc, double rate, double deepestDb)
{
    const double total = edc.empty() ? 0.0 : edc[0];
    if (!(total > 0.0))
        return 0.0;
    double n = 0.0, st = 0.0, sd = 0.0, stt = 0.0, std_ = 0.0;
    bool reached = false;
    for (std::size_t i = 0; i < edc.size(); ++i)
    {
        const double db = 10.0 * std::log10(edc[i] / total + 1e-300);
        if (db > -5.0)
            continue;
        if (db < -deepestDb)
        {
            reached = true;
            break;
        }
        const double t = double(i) / rate;
        n += 1.0;
        st += t;
        sd += db;
        stt += t * t;
        std_ += t * db;
    }
    if (!reached || n < 2.0)
        return 0.0;
    const double slope = (n * std_ - st * sd) / (n * stt - st * st);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

// The least-squares line through the block levels b[from, to) in dB: its slope (dB per block)
// and its level at block 0.
struct DbLine
{
    double slope = 0.0, at0 = 0.0;
};
DbLine dbLineOver(const std::vector<double>& b, std::size_t from, std::size_t to)
{
    double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t j = from; j < to; ++j)
    {
        const double y = 10.0 * std::log10(b[j] + 1e-300);
        n += 1.0;
        sx += double(j);
        sy += y;
        sxx += double(j) * j;
        sxy += double(j) * y;
    }
    DbLine line;
    line.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    line.at0 = (sy - line.slope * sx) / n;
    return line;
}

// Reads one band's decay from its energy per sample. Where the response was estimated, its
// noise is the mean energy of its last tenth; the energy is integrated back only from where
// the decay's line meets that noise, with the noise taken off and the line's own remainder
// added, so that the noise neither stretches nor cuts the decay read: a T30 where the response
// stands clearOfNoiseDb over its noise. Where rough is given, the rough reading of the same
// backward-integrated energy goes there (ResponseDecay::roughSeconds).
double readBand(const std::vector<double>& e, double rate, bool noisy, double* rough = nullptr)
{
    if (rough != nullptr)
        *rough = 0.0;
    const std::size_t block = std::max<std::size_t>(1, std::size_t(0.01 * rate));
    const std::size_t blocks = e.size() / block;
    if (blocks < 20)
        return 0.0;
    std::vector<double> b(blocks);
    for (std::size_t j = 0; j < blocks; ++j)
    {
        double s = 0.0;
        for (std::size_t i = j * block; i < (j + 1) * block; ++i)
            s += e[i];
        b[j] = s / double(block);
    }
    const auto peakAt = std::size_t(std::max_element(b.begin(), b.end()) - b.begin());
    // Blocks of a band's response swing widely; where the decay meets the noise is read over
    // five of them.
    std::vector<double> smoothed(blocks);
    for (std::size_t j = 0; j < blocks; ++j)
    {
        const std::size_t lo = j < 2 ? 0 : j - 2, hi = std::min(blocks - 1, j + 2);
        double sum = 0.0;
        for (std::size_t i = lo; i <= hi; ++i)
            sum += b[i];
        smoothed[j] = sum / double(hi + 1 - lo);
    }
    const double peak = b[peakAt];
    if (!(peak > 0.0))
        return 0.0;
    double noise = 0.0, clearDb = std::numeric_limits<double>::infinity();
    std::size_t cross = e.size();
    double tailEnergy = 0.0;
    if (noisy)
    {
        const std::size_t last = std::max<std::size_t>(1, blocks / 10);
        for (std::size_t j = blocks - last; j < blocks; ++j)
            noise += b[j];
        noise /= double(last);
        if (!(noise > 0.0))
            noise = peak * 1e-30;
        // A response read through a tonal dry sound may fall as the room does, then hold a
        // level far under its top that hardly falls: the division's error where the notes leave
        // gaps, which no reverb's tail looks like. Where the level falls plateauFallDb under the
        // peak within plateauWithinSeconds, and the plateauSeconds after that lie on a line that
        // rises, holds or falls plateauSlowerBy times more slowly, plateauClearDb or more over
        // the noise, that level is the estimate's noise.
        double floorLevel = 0.0;
        {
            const double fallTo = peak * std::pow(10.0, -plateauFallDb / 10.0);
            std::size_t fell = peakAt;
            while (fell < blocks && smoothed[fell] > fallTo)
                ++fell;
            // In blocks of 10 ms.
            const auto within = std::size_t(std::lround(plateauWithinSeconds * 100.0));
            const auto span = std::size_t(std::lround(plateauSeconds * 100.0));
            if (fell > peakAt && fell - peakAt <= within && fell + span <= blocks)
            {
                const double fast = plateauFallDb / double(fell - peakAt); // dB per block
                double mean = 0.0;
                for (std::size_t j = fell; j < fell + span; ++j)
                    mean += b[j] / double(span);
                const double slow = -dbLineOver(b, fell, fell + span).slope;
                if (slow < fast / plateauSlowerBy && mean > noise * std::pow(10.0, plateauClearDb / 10.0))
                    floorLevel = noise = mean;
            }
        }
        clearDb = 10.0 * std::log10(peak / noise);
        if (!(clearDb >= (rough != nullptr ? roughClearOfNoiseDb : clearOfNoiseDb)))
            return 0.0;
        // A few rounds: the line through the decay down to 10 dB above the noise, where it
        // meets the noise, and the noise read again past that.
        double slope = 0.0, at0 = 0.0; // dB per block and the line's level at block 0
        std::size_t crossBlock = blocks;
        for (int round = 0; round < 4; ++round)
        {
            // Where the smoothed decay first comes within 10 dB of the noise.
            std::size_t end = peakAt + 1;
            while (end < blocks && smoothed[end] > noise * 10.0)
                ++end;
            const std::size_t from = peakAt + std::max<std::size_t>(1, (end - peakAt) / 10);
            if (end < from + 3)
                return 0.0;
            const DbLine line = dbLineOver(b, from, end);
            slope = line.slope;
            at0 = line.at0;
            if (!(slope < 0.0))
                return 0.0;
            const double noiseDb = 10.0 * std::log10(noise);
            crossBlock = std::size_t(std::clamp((noiseDb - at0) / slope, 0.0, double(blocks)));
            // The noise past where the line falls 10 dB under it.
            const auto quiet = std::size_t(std::clamp((noiseDb - 10.0 - at0) / slope, 0.0, double(blocks)));
            if (blocks - std::min(blocks, quiet) >= std::max<std::size_t>(blocks / 10, 10))
            {
                double s = 0.0;
                for (std::size_t j = quiet; j < blocks; ++j)
                    s += b[j];
                noise = std::max({s / double(blocks - quiet), peak * 1e-30, floorLevel});
            }
        }
        cross = std::min(e.size(), crossBlock * block);
        // The line's energy past the crossing: E(t) = E(cross) 10^(slope (t - cross) / 10).
        const double perSample = -slope / 10.0 * std::log(10.0) / double(block);
        tailEnergy = noise / perSample;
    }
    std::vector<double> edc(cross);
    double sum = tailEnergy;
    for (std::size_t i = cross; i-- > 0;)
    {
        sum += std::max(0.0, e[i] - noise);
        edc[i] = sum;
    }
    const auto finite = [](double seconds) { return std::isfinite(seconds) ? seconds : 0.0; };
    if (rough != nullptr && clearDb >= roughClearOfNoiseDb)
        *rough = finite(t30Of(edc, rate, roughDeepestDb));
    return clearDb >= clearOfNoiseDb ? finite(t30Of(edc, rate, deepestReadDb)) : 0.0;
}

std::array<double, 9> readBands(const std::vector<float>& left, const std::vector<float>& right, double rate,
                                bool noisy)
{
    std::array<double, 9> out{};
    for (std::size_t k = firstSettledBand; k < pastSettledBands; ++k)
    {
        const double hz = double(octaveCentreHz(int(k)));
        if (hz * std::sqrt(2.0) >= 0.5 * rate)
            continue;
        const auto l = octaveBand(left, hz, rate);
        const auto r = octaveBand(right, hz, rate);
        std::vector<double> e(l.size());
        for (std::size_t i = 0; i < e.size(); ++i)
            e[i] = double(l[i]) * l[i] + double(r[i]) * r[i];
        out[k] = readBand(e, rate, noisy);
    }
    return out;
}

// A tonal dry sound carries energy only at its partials, and the division learns the response
// only there: the response read is the reverb's seen through lines as narrow as the notes are
// long, and a held note rings on in it. Whether that is so is asked of a known decay: noise
// falling 60 dB in the seconds read, read through the band pass alone and through the band
// pass and the dry sound's share of the division. Where the second reads more than 6 %
// longer, the notes, not the reverb, set the decay read. The two readings share one noise,
// so that its chance swings cancel. work holds the transform's size, energy the length read.
bool lengthensThroughDry(double seconds, const std::vector<std::complex<float>>& section,
                         const std::vector<float>& dryShare, double rate, const FftPlan& plan,
                         std::vector<std::complex<float>>& work, std::vector<double>& energy, const StopHook& stop)
{
    constexpr double longerBy = 1.06;
    if (stopRequested(stop))
        return false;
    const std::size_t n = work.size(), half = n / 2, length = energy.size();
    std::uint32_t state = 0x2545f491u;
    const double step = std::pow(10.0, -3.0 / (seconds * rate));
    double level = 1.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const auto a = float(i < length && level > 1e-20 ? level : 0.0);
        work[i] = {a * float(double(state) / 4294967296.0 * 2.0 - 1.0), 0.0f};
        level *= step;
    }
    plan.transform(work.data());
    if (stopRequested(stop))
        return false;
    // Through the dry share as the real part of the inverse, through the band pass alone as
    // the imaginary part; both filters are real, so each keeps its part to itself.
    const std::complex<float> i1(0.0f, 1.0f);
    for (std::size_t k = 0; k < n; ++k)
    {
        const bool low = k <= half;
        const std::size_t at = low ? k : n - k;
        const std::complex<float> band = low ? section[at] : std::conj(section[at]);
        work[k] = std::conj(work[k] * band * (dryShare[at] + i1));
    }
    plan.transform(work.data());
    for (std::size_t i = 0; i < length; ++i)
        energy[i] = double(work[i].real()) * work[i].real();
    const double through = readBand(energy, rate, true);
    for (std::size_t i = 0; i < length; ++i)
        energy[i] = double(work[i].imag()) * work[i].imag();
    const double without = readBand(energy, rate, true);
    return without > 0.0 && !(through <= longerBy * without);
}
} // namespace

ResponseDecay responseDecay(const Audio& dry, const Audio& wet, const StopHook& stop)
{
    ResponseDecay out;
    std::size_t nd = dry.left.size(), nw = wet.left.size();
    if (nd < 2 || nw < 2 || dry.right.size() != nd || wet.right.size() != nw || !(wet.sampleRate > 0.0))
        return out;
    // The reverb bounce up to any point holds only what the dry one up to that point made:
    // longer bounces are read over the same first stretch of both.
    if (nd + nw > longestResponsePair)
        nd = nw = std::min({nd, nw, longestResponsePair / 2});
    const std::size_t n = powerOfTwoAtLeast(nd + nw);
    const std::size_t half = n / 2;
    const FftPlan plan{static_cast<int>(n)};
    // A plan and each transform of a minute take a good part of a second: the stop is looked
    // at after each.
    if (stopRequested(stop))
        return {};

    // The reverb bounce's two channels as one transform, split per bin.
    std::vector<std::complex<float>> left(half + 1), right(half + 1);
    {
        std::vector<std::complex<float>> w(n);
        for (std::size_t i = 0; i < nw; ++i)
            w[i] = {wet.left[i], wet.right[i]};
        plan.transform(w.data());
        for (std::size_t k = 0; k <= half; ++k)
        {
            const std::complex<float> z = w[k], zm = std::conj(w[(n - k) % n]);
            left[k] = 0.5f * (z + zm);
            right[k] = std::complex<float>(0.0f, -0.5f) * (z - zm);
        }
    }
    if (stopRequested(stop))
        return {};
    // The dry bounce as one channel: the reverb's response to both is what is read.
    std::vector<std::complex<float>> d(n);
    for (std::size_t i = 0; i < nd; ++i)
        d[i] = {0.5f * (dry.left[i] + dry.right[i]), 0.0f};
    plan.transform(d.data());
    d.resize(half + 1);
    d.shrink_to_fit();
    if (stopRequested(stop))
        return {};

    // The division is held back by a share of the dry sound's power smoothed over a third of
    // an octave, and by a smaller share of its mean over the band read, so that bins where it
    // holds next to nothing add nothing to the band.
    std::vector<double> cumulative(half + 2, 0.0);
    for (std::size_t k = 0; k <= half; ++k)
        cumulative[k + 1] = cumulative[k] + double(std::norm(d[k]));
    const auto meanOver = [&](std::size_t lo, std::size_t hi) {
        hi = std::min(half, std::max(lo, hi));
        return (cumulative[hi + 1] - cumulative[lo]) / double(hi + 1 - lo);
    };
    constexpr double localShare = 1e-5, bandShare = 1e-6;
    const double spread = std::exp2(1.0 / 6.0);
    std::vector<float> smooth(half + 1);
    for (std::size_t k = 0; k <= half; ++k)
        smooth[k] = float(meanOver(std::size_t(std::floor(double(k) / spread)),
                                   std::size_t(std::ceil(double(k) * spread))));

    const double rate = wet.sampleRate;
    std::vector<std::complex<float>> h(n);
    std::vector<double> e(nw);
    // Per bin of the band read: the band pass's two sections, and the share of the division
    // the dry sound lets through.
    std::vector<std::complex<float>> section(half + 1);
    std::vector<float> dryShare(half + 1);
    for (std::size_t b = firstSettledBand; b < pastSettledBands; ++b)
    {
        const double hz = double(octaveCentreHz(int(b)));
        if (hz * std::sqrt(2.0) >= 0.5 * rate)
            continue;
        if (stopRequested(stop))
            return {};
        const auto bin = [&](double f) {
            return std::size_t(std::clamp(f / rate * double(n), 0.0, double(half)));
        };
        const double bandMean = meanOver(bin(hz / std::sqrt(2.0)), bin(hz * std::sqrt(2.0)));
        // The band pass applied per bin: the same two sections the engine's response is read
        // through in time.
        const BandPass bp(hz, rate);
        for (std::size_t k = 0; k <= half; ++k)
        {
            const std::complex<double> dk = d[k];
            const double lambda = localShare * double(smooth[k]) + bandShare * bandMean + 1e-30;
            const double heldBack = std::norm(dk) + lambda;
            section[k] = std::complex<float>(bp.at(double(k) / double(n)));
            dryShare[k] = float(std::norm(dk) / heldBack);
            const auto g = std::complex<double>(section[k]) * std::conj(dk) / heldBack;
            const auto hl = std::complex<double>(left[k]) * g, hr = std::complex<double>(right[k]) * g;
            // Both channels' responses packed as left + i right, conjugated: the forward
            // transform of the conjugate is the conjugate of the inverse.
            const std::complex<double> i1(0.0, 1.0);
            h[k] = std::complex<float>(std::conj(hl + i1 * hr));
            if (k != 0 && k != half)
                h[n - k] = std::complex<float>(hl - i1 * hr);
        }
        plan.transform(h.data());
        if (stopRequested(stop))
            return {};
        const double scale = 1.0 / double(n);
        for (std::size_t i = 0; i < nw; ++i)
        {
            const double l = double(h[i].real()) * scale, r = -double(h[i].imag()) * scale;
            e[i] = l * l + r * r;
        }
        out.seconds[b] = readBand(e, rate, true, &out.roughSeconds[b]);
        out.blurred[b] =
            out.seconds[b] > 0.0 && lengthensThroughDry(out.seconds[b], section, dryShare, rate, plan, h, e, stop);
    }
    return out;
}

std::array<double, 9> dryBandwidthHz(const Audio& dry, const StopHook& stop)
{
    std::array<double, 9> out{};
    std::size_t nd = std::min(dry.left.size(), dry.right.size());
    if (nd < 2 || !(dry.sampleRate > 0.0))
        return out;
    nd = std::min(nd, longestResponsePair / 2);
    // Read over frames of about two seconds, their powers summed, not over the whole bounce at
    // once: a sound repeated exactly (a loop, a sample struck on the beat) is a comb of lines
    // one period apart that grows as sharp as the bounce is long, and one transform of a long
    // bounce would read it as a few partials. Within a frame a few periods long the comb is as
    // wide as the octave; a few partials stay a few partials.
    const std::size_t n =
        std::min(powerOfTwoAtLeast(nd), powerOfTwoAtLeast(std::size_t(2.0 * dry.sampleRate)));
    const FftPlan plan{static_cast<int>(n)};
    std::vector<std::complex<float>> d(n);
    std::vector<double> power(n / 2 + 1, 0.0);
    for (std::size_t at = 0; at < nd; at += n)
    {
        std::fill(d.begin(), d.end(), std::complex<float>{});
        for (std::size_t i = at; i < std::min(nd, at + n); ++i)
            d[i - at] = {0.5f * (dry.left[i] + dry.right[i]), 0.0f};
        plan.transform(d.data());
        if (stopRequested(stop))
            return {};
        for (std::size_t b = 0; b < power.size(); ++b)
            power[b] += double(std::norm(d[b]));
    }
    const double binHz = dry.sampleRate / double(n);
    for (std::size_t k = 0; k < out.size(); ++k)
    {
        const double hz = double(octaveCentreHz(int(k)));
        if (hz * std::sqrt(2.0) >= 0.5 * dry.sampleRate)
            continue;
        const auto lo = std::size_t(std::ceil(hz / std::sqrt(2.0) / binHz)),
                   hi = std::size_t(hz * std::sqrt(2.0) / binHz);
        // The participation ratio of the band's bins' powers: as many bins as hold all of it
        // where they hold alike, the bins a few partials sit on where they do.
        double sum = 0.0, squares = 0.0;
        for (std::size_t b = lo; b <= hi && b <= n / 2; ++b)
        {
            const double p = power[b];
            sum += p;
            squares += p * p;
        }
        out[k] = squares > 0.0 ? sum * sum / squares * binHz : 0.0;
    }
    return out;
}

std::array<double, 9> responseDecayOf(const Audio& response)
{
    return readBands(response.left, response.right, response.sampleRate, false);
}

std::array<double, 9> engineDecay(const Params& p, double rate, bool calmHighs, const StopHook& stop)
{
    Params q = p;
    q.type = Custom;
    q.mix = 1.0f;
    const double seconds = std::min(40.0, 1.0 + 1.2 * double(q.decay) * std::max(1.0, double(q.lows)));
    Audio impulse;
    impulse.sampleRate = rate;
    impulse.left.assign(std::size_t(seconds * rate), 0.0f);
    impulse.left[0] = 1.0f;
    impulse.right = impulse.left;
    Audio response;
    response.sampleRate = rate;
    renderInto(impulse, q, calmHighs, response.left, response.right, stop);
    return responseDecayOf(response);
}

Settling settleOnResponse(Params& p, const ResponseDecay& response, double sampleRate, double heldHz,
                          bool calmHighs, const StopHook& stop)
{
    // A reading twice or half what the search's settings ring is no reverb's response that
    // the envelopes also fit so well: the dry bounce lacks what the reverb was fed.
    const double farthest = std::log(2.0);
    static constexpr std::size_t shape[] = {0, 3, 4, 5, 6};
    constexpr int rounds = 4;
    // The engine's decay per octave is the same at every rate: its response is read at no
    // more than 96 kHz, where one of 40 s is 3.8 million samples and not 30.
    const double renderRate = std::min(sampleRate, 96000.0);
    // Moves q towards the readings of the bands trusted and not dropped, the others held
    // where q rings them.
    const auto settle = [&](Params& q, const std::array<bool, 9>& dropped, std::array<bool, 9>& trusted) {
        Settling out;
        for (int round = 0; round < rounds; ++round)
        {
            const auto rings = engineDecay(q, renderRate, calmHighs, stop);
            if (stopRequested(stop))
                return Settling{};
            std::array<double, 9> wanted{};
            bool off = false;
            for (std::size_t k = firstSettledBand; k < pastSettledBands; ++k)
            {
                const double read = response.seconds[k];
                const bool held = bandHeld(k, heldHz);
                const bool far =
                    read > 0.0 && rings[k] > 0.0 && std::abs(std::log(read / rings[k])) > farthest;
                if (round == 0)
                    trusted[k] =
                        held && read > 0.0 && rings[k] > 0.0 && !far && !response.blurred[k] && !dropped[k];
                const double ratio = trusted[k] && rings[k] > 0.0 ? read / rings[k] : 1.0;
                // The response reads a T30 within about 6 % in nineteen cases of twenty: settings
                // that ring within 10 % of it lie within the 15 % a read octave is held to, though
                // the engine's shapes, bound to each other, may bring them no closer.
                // At the shortest decay, a reverb shorter still is rung as near as any setting
                // rings it: within the 15 % a read octave is held to, that octave is read.
                const bool atShortest = double(q.decay) <= shortestDecaySeconds * 1.001 && ratio < 1.0;
                out.settled[k] =
                    trusted[k] && std::abs(std::log(ratio)) <= std::log(atShortest ? 1.0 + readLeeway : 1.10);
                out.missed[k] =
                    held && read > 0.0 &&
                    (response.blurred[k] ? far : !trusted[k] || std::abs(std::log(ratio)) > std::log(1.15));
                off = off || std::abs(std::log(ratio)) > 0.02;
                // Bands not read are held where the settings ring them.
                wanted[k] = double(Reverb::decayAt(q, octaveCentreHz(int(k)))) * ratio;
            }
            if (!off || round == rounds - 1)
                break;
            const auto& dims = searchDims();
            std::vector<double> x;
            for (const auto& d : dims)
                x.push_back(d.get(q));
            fitDecayShape(q, x, wanted, 0.05);
            const Params moved = searchParams(q, x);
            for (const std::size_t d : shape)
                dims[d].set(q, dims[d].get(moved));
            q = heldAtMainBand(q);
        }
        return out;
    };
    const Params start = p;
    std::array<bool, 9> dropped{}, trusted{};
    auto out = settle(p, dropped, trusted);
    // A band the engine's shapes cannot bring near its reading (a decay with a bump between
    // its neighbours) pulls the fit off in the bands beside it, read or held: it is named,
    // and the others are settled again from the search's settings without it.
    bool any = false;
    for (std::size_t k = firstSettledBand; k < pastSettledBands; ++k)
        if (trusted[k] && out.missed[k])
            dropped[k] = any = true;
    if (!any || stopRequested(stop))
        return out;
    p = start;
    return settle(p, dropped, trusted);
}

void settleResult(Result& result, const Audio& dry, const Audio& wet, bool calmHighs, const StopHook& stop)
{
    if (result.stopped || dry.sampleRate != wet.sampleRate)
        return;
    const auto response = responseDecay(dry, wet, stop);
    if (stopRequested(stop))
        return;
    settleResult(result, response, wet.sampleRate, calmHighs, stop);
}

void settleResult(Result& result, const ResponseDecay& response, double sampleRate, bool calmHighs,
                  const StopHook& stop)
{
    if (result.stopped)
        return;
    Params p = result.params;
    // A reverb whose response falls at 1 kHz faster than the shortest decay the engine sets
    // (within the match's 15 % of it: one further off is told so, not matched) is matched at
    // that shortest, its shape kept, and its octaves settled from there: a search led off by
    // notes that ring on (a harp's) ends far longer, too far for them to be settled from.
    const double atMain = response.seconds[mainDecayBand];
    const bool longer = double(p.decay) > shortestDecaySeconds;
    if (atMain > 0.0 && atMain < shortestDecaySeconds && longer)
        p.decay = float(shortestDecaySeconds);
    const auto settling = settleOnResponse(p, response, sampleRate, result.heldHz, calmHighs, stop);
    if (stopRequested(stop))
        return;
    result.params = p;
    result.settled = settling.settled;
    result.missed = settling.missed;
    for (std::size_t k = 0; k < 9; ++k)
    {
        result.responseSeconds[k] = float(response.reverbSeconds(k));
        result.roughResponseSeconds[k] = float(response.roughSeconds[k]);
    }
}
} // namespace sorvan::match
