#include "match/search/ShownTail.h"

#include "match/search/Compare.h"
#include "match/search/TailReading.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace sorvan::match
{
namespace
{
constexpr double stretchSeconds = 0.2;
// How soon after the dry sound's end a short reverb's tail that dies away into silence may
// bend as a fade would and still be the reverb's own bend, and the longest 1 kHz decay (s) of
// a reverb that short: one the shortest decay (0.3 s) rings within the match's 15 %.
constexpr double soonAfterDrySeconds = 0.3;
constexpr double shortestRingsWithin = 0.3 * 1.15;
constexpr double blockSeconds = 0.005;
constexpr double floorHistorySeconds = 1.0;
constexpr double settledHistorySeconds = 0.3;
// The most a bounce falls from its dry sound's end onto the top of a slow tail, and the least
// under its loudest 5 ms a floor lies, where a level that holds soon after that end is that
// tail, not a floor.
constexpr double slowTopFallDb = 10.0;
constexpr double slowTopUnderDb = 30.0;
// The fastest a level may fall and still hold, as a floor does: a tail of 30 s falls this fast.
constexpr double holdsDbPerSecond = 2.0;
// The octave whose decay the reverb's DECAY sets: 1 kHz.
constexpr int mainOctave = 4;
// A tail over shortTailFallsDb under its top within shortTailSeconds of the dry sound's end (a
// decay of 0.3 s, the shortest the reverb sets, falls 40 dB in 0.2 s and then goes on falling),
// with the bounce playing on for shortTailPlaysOnSeconds after that, is a reverb shorter than
// the reverb can be.
constexpr double shortTailSeconds = 0.2;
constexpr double shortTailFallsDb = 40.0;
constexpr double shortTailPlaysOnSeconds = 0.3;
constexpr double noTailSeconds = 0.02;
// How such a tail gets there tells it from a longer one cut into silence (by an editor, or by
// a reverb that writes silence once its tail lies under a threshold). Falling onto the line
// from shortTailApproachDb under its top or deeper, it died away. Falling there by
// shortFallLeastDb or more, faster than a decay of 0.2 s does, it is shorter than the reverb
// can be, however soon it was cut: just after its dry sound a tail still follows that sound's
// own fall, and the reverb's shortest decay, cut there, reads up to a third faster than it
// rings. A tail cut that soon drops there from where it fell no faster than its reverb decays.
constexpr double shortTailApproachDb = 30.0;
constexpr double shortFallLeastDb = 10.0;
constexpr double shortFallDbPerSecond = 60.0 / 0.2;
// Past a tail's top the dry sound's own fall and the reverb's build-up still shape it; from
// lateFromDb under its top down to lateToDb it falls as its reverb decays. A tail that falls
// all that way by itself (no step of lateCutStepDb or more between two 5 ms blocks, as a cut,
// a gate or a floor's dither makes), within lateSeconds of the dry sound's end, and faster
// than lateDbPerSecond there, rings shorter than the match allows the reverb's shortest decay
// to be off by (15 %), whatever its shape nearer the top: rung by short hits, the reverb's
// shortest decay at its smallest sizes falls there at 60 dB in 0.29-0.30 s (0.24 s at its
// largest), and a 0.35 s decay in 0.35 s, while reverbs whose own 1 kHz decay is 0.29 s fall
// there in 0.22 s, about three quarters of it, and those of 0.26 s or less, which the shortest
// decay rings more than 15 % too long, in 0.2 s or less.
constexpr double lateFromDb = 30.0;
constexpr double lateToDb = 80.0;
constexpr double lateSeconds = 0.6;
constexpr double lateDbPerSecond = 60.0 / 0.2;
constexpr double lateCutStepDb = 12.0;
// After that fall the bounce plays on with no new sound: nothing within lateNewSoundDb of the
// tail's top.
constexpr double lateNewSoundDb = 20.0;
// How much lower than the second before a bounce's last 0.2 s may lie and still hold its level.
constexpr double slowTailDropDb = 1.0;
// How far above the rounding of its word length a floor may lie and still be the export's own
// dither: triangular dither adds twice the rounding's power (4.8 dB in all), noise shaping a
// little more.
constexpr double ditherFloorDb = 10.0;
// A dry bounce still rings where it stops when its level falls by this much or more over
// its last half second (a straight line through its 5 ms blocks): 10 dB/s, a note's release.
constexpr double dryRingSeconds = 0.5;
constexpr double dryRingFallsDb = 5.0;
// A dry bounce that stops ringing while its sound lies above this, under its loudest 5 ms,
// was cut.
constexpr double dryCutUnderDb = 70.0;

double db(double energy)
{
    return 10.0 * std::log10(std::max(energy, 1e-30));
}

double fromDb(double value)
{
    return std::pow(10.0, value / 10.0);
}

// Mean power over both channels of samples [from, to).
double power(const Audio& a, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
    return to > from ? sum / double(2 * (to - from)) : 0.0;
}

std::size_t samples(double seconds, double rate)
{
    return std::size_t(std::max(1.0, std::round(seconds * rate)));
}

// A fade-out multiplies every octave by the same gain, which falls from 1 to nothing where the
// bounce falls silent: along a straight line, half a cosine, or near either. Against the
// tail's own decay (a straight line per octave, in dB) it takes a little at first and then
// ever more, without bound, as it nears that end. A reverb's decay never bends so: each
// octave falls at its own rate, and one whose decay steepens (a build-up giving way to the
// tail, a room behind a long pre-delay) goes on along a line after the bend, down into its
// floor or into the silence its plug-in writes.
constexpr double fadeLongestSeconds = 2.0;            // the longest fade looked for
constexpr double fadeLeadSeconds[] = {0.1, 0.2, 0.3}; // tail before it that the lines may take in
constexpr double fadeLookedSeconds = 2.3;             // the end of the bounce looked at
constexpr double fadeShortestSeconds = 0.06;          // the least of it lines are fitted to
constexpr double fadeDeepestDb = 65.0; // under the loudest 5 ms: a fade beginning deeper matters to no fit
constexpr double fadeVisibleDb = 95.0; // under the loudest 5 ms: frames deeper are not looked at
constexpr double fadeBandsDb = 30.0;   // octaves this close to the loudest carry the tail
// The least of a fade's course the frames looked at must show, and over how long from its
// start (or the tail's) at least.
constexpr double fadeSeenDb = 8.0;
constexpr double fadeSeenSeconds = 0.12;
// How far (RMS) the octaves' common level may stray from the course: 1 dB, or half as far as
// from straight lines alone where the tail beats more (a few octaves, tones). And the course
// must explain that level better than straight lines do: by half again, and 0.3 dB more.
constexpr double fadeStrayDb = 1.0;
// Where the bounce runs out at its end while it still sounds, which a fade alone does (a cut
// runs on along its line), the course may stray half as far again, and need only explain the
// level better than straight lines do by fadeBetterDb: a tail of a few low partials, as an
// organ's, beats by several dB, and both fits stray by about that much.
constexpr double fadeRunsOutStrayDb = 1.5;
constexpr double fadeRunsOutBetterBy = 1.0;
constexpr double fadeBetterFar = 2.0;
constexpr double fadeBetterBy = 1.5;
constexpr double fadeBetterDb = 0.3;
// A bounce that still sounds above the frames' depth where it ends runs down to silence
// there when faded, ever faster, as no line does: over its last 0.1 s of 5 ms blocks, the
// last quarter falls under the line through the blocks before it by over a third of what a
// fade's course takes there beyond its own line (7.6 dB for a straight fade, 15 dB for half
// a cosine, whatever their length; faded bounces of the floors bench fall 4 to 10 dB). A
// tail cut while it still falls, however fast, runs on along its line to the end (0.1 dB
// for a room behind a long pre-delay). Blocks, not a pair of them: a sparse tail's 5 ms
// levels wander by several dB.
constexpr double fadeRunsOutSeconds = 0.1;
constexpr double fadeRunsOutShare = 0.35;
// Levels this close to the rounding of a 16-bit export (or coarser) are the rounding's as much
// as the bounce's: a fade into it ends unseen, and its last blocks do not run out.
constexpr double fadeOverRoundingDb = 20.0;
// The least stretch of tail whose lines tell where a fade begins: a shorter one, just after
// the dry sound, holds a reverb's build-up, off the line its tail then falls along.
constexpr double fadeLineSeconds = 0.15;
// How much worse than the best a course beginning earlier may fit and still be taken: the
// tail's line must bend there.
constexpr double fadeEarlierStray = 1.2;
// An octave holds its level over the stretch before a fade (it lies on its floor) when its
// line there moves by no more than this.
constexpr double fadeHoldsDb = 1.0;
// A fade bends every octave by one gain, the same dB at the same moments, however fast each
// octave falls; a decay that steepens on its own (a room behind a long pre-delay once the sound
// feeding it stops, a tail whose decay bends faster further down) bends each octave by its own
// amount, the more the faster that octave falls. Where bends in proportion to the octaves' own
// decay rates explain how deep each octave bends with under this share of the misfit (in
// squares) that one common depth leaves, the bend is the reverb's own.
constexpr double ownBendShare = 0.4;
// Only octaves whose decay rates differ, by this share of their mean (root mean square) or
// more, tell the two apart: where they all fall about as fast, a bend in proportion to their
// rates is one common bend, and a fade's depths scattered by the tail's beating could pass for
// it.
constexpr double ownBendRatesDiffer = 0.15;
// A dry bounce still sounding this close under the reverb bounce, in an octave, shapes its tail.
constexpr double dryRingsDb = 30.0;

// The mean of the first n values less the highest and the lowest when there are four or
// more; 0 for none.
double trimmedMean(std::array<double, 9> v, std::size_t n)
{
    n = std::min(n, v.size());
    if (n == 0)
        return 0.0;
    // Insertion sort: at most nine values.
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && v[j - 1] > v[j]; --j)
            std::swap(v[j - 1], v[j]);
    const std::size_t trim = n >= 4 ? 1 : 0;
    double sum = 0.0;
    for (std::size_t i = trim; i + trim < n; ++i)
        sum += v[i];
    return sum / double(n - 2 * trim);
}

// The least-squares straight line through n values, value(i) for i from 0: its mean, at
// the middle index, and its slope per index.
struct Line
{
    double mean = 0.0, slope = 0.0, mid = 0.0;
    double at(double i) const { return mean + slope * (i - mid); }
};

template <typename Value> Line lineThrough(long n, const Value& value)
{
    Line line;
    line.mid = 0.5 * double(n - 1);
    double sy = 0.0, sxy = 0.0, sxx = 0.0;
    for (long i = 0; i < n; ++i)
    {
        const double y = value(i);
        sy += y;
        sxy += (double(i) - line.mid) * y;
        sxx += (double(i) - line.mid) * (double(i) - line.mid);
    }
    line.mean = sy / double(n);
    line.slope = sxx > 0.0 ? sxy / sxx : 0.0;
    return line;
}

// How far (mean dB) the values after the first `head` lie under the straight line fitted to
// those first ones.
double fellUnderLine(const std::vector<double>& v, std::size_t head)
{
    const Line line = lineThrough(long(head), [&](long i) { return v[std::size_t(i)]; });
    double sum = 0.0;
    for (std::size_t i = head; i < v.size(); ++i)
        sum += line.at(double(i)) - v[i];
    return v.size() > head ? sum / double(v.size() - head) : 0.0;
}

// The median of the first n values (at least one, at most nine).
double medianOf(std::array<double, 9> v, std::size_t n)
{
    n = std::clamp<std::size_t>(n, 1, v.size());
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && v[j - 1] > v[j]; --j)
            std::swap(v[j - 1], v[j]);
    return 0.5 * (v[(n - 1) / 2] + v[n / 2]);
}

// The courses a fade-out's gain runs along: a straight line, half a cosine (an S-curve), or a
// straight line in dB (an exponential fade), which an editor ends some tens of dB down where
// the bounce stops. The exponential course is taken 60 dB deep at its end, and scaled to the
// depth that fits the levels best.
enum class Course
{
    straight,
    halfCosine,
    exponential
};
constexpr Course courses[] = {Course::straight, Course::halfCosine, Course::exponential};
constexpr double exponentialDepthDb = 60.0;
// The least depth an exponential fade is taken to reach at its end: a tail's own decay bends
// by less, where it steepens or beats over the stretch fitted.
constexpr double exponentialLeastDb = 30.0;
constexpr double fadeExponentialFallsDb = 1.5;
constexpr double fadeSteepensShare = 1.0 / 3.0;
// How much faster than the reverb's own decay a tail past a bend may fall and still be taken
// for that decay: its response reads it within a few per cent, the tail's line over a bend's
// short stretch to some 15 %.
constexpr double ownFallSlack = 1.25;
// The fall of a tail still fed, against the reverb's own decay: some, but well short of it.
constexpr double ownFedShare[] = {0.15, 0.65};
// The longest a reverb goes on being fed after its dry sound ends: the longest lag of its
// first echoes, or pre-delay, that a bend so soon after that end is taken for.
constexpr double ownLagSeconds = 0.3;

// The gain of a fade-out with the fraction x of it still to run: 1 at its start, 0 at its end.
double fadeGain(Course course, double x)
{
    if (x <= 0.0)
        return 0.0;
    x = std::min(x, 1.0);
    switch (course)
    {
    case Course::straight:
        return x;
    case Course::halfCosine:
        return 0.5 - 0.5 * std::cos(M_PI * x);
    case Course::exponential:
        return std::pow(10.0, -exponentialDepthDb / 20.0 * (1.0 - x));
    }
    return x;
}

// Finds where a fade-out of a bounce begins, from its octave levels over the frames of the
// analyser whose windows lie wholly in the last 2.3 s before the bounce's end: each band's
// energy averaged over five frames (50 ms at the search's 10 ms hop), in dB. For every frame
// that a fade could begin at, and each of the two courses, the octaves' levels from a little
// before it to the last frame looked at are fitted with straight lines once the course is
// taken out of them: where they fit closely, and far better than straight lines alone, the
// bounce fades out, and the tail's own lines tell from where.
class FadeFinder
{
public:
    FadeFinder(const TailReading& reading, std::size_t end, std::size_t tailStarts, const TailReading* dry,
               const std::array<double, 9>* reverbSeconds)
        : reading(reading), analyser(reading.analyser), hop(analyser.hop), half(analyser.fftSize / 2),
          perSecond(reading.rate / double(analyser.hop)), shortest(frames(fadeShortestSeconds)), dry(dry),
          reverbSeconds(reverbSeconds)
    {
        if (long(end) < 2 * half)
            return;
        const double rate = reading.rate, loudest = reading.loudestBlock();

        // Where the fade would end: where the bounce falls silent or, when it ends on a floor
        // far under its tail that holds its level (an export's dither), where it meets that.
        // An export rounded to 16 bits falls silent where the fade takes its samples under
        // half a step, before the fade's own end: its end is taken where it falls silent, and
        // frames near its rounding are not looked at.
        const std::size_t block = samples(0.005, rate), stretch = samples(0.2, rate);
        double floorLevel = 0.0;
        if (end >= stretch)
        {
            const double older = reading.power(end - stretch, end - stretch / 2),
                         newer = reading.power(end - stretch / 2, end);
            const double level = 0.5 * (older + newer);
            if (std::abs(db(older) - db(newer)) < 1.0 && level < loudest * fromDb(-70.0))
                floorLevel = level;
        }
        fadeEnds = double(end);
        while (fadeEnds >= double(block) && reading.power(std::size_t(fadeEnds) - block,
                                                          std::size_t(fadeEnds)) <= floorLevel * fromDb(6.0))
            fadeEnds -= double(block);

        const long lastWhole = (long(end) - half) / hop;
        long last = lastWhole;
        first = std::max((half + hop - 1) / hop, last - frames(fadeLookedSeconds));
        const double rounding = reading.roundingPower * fromDb(fadeOverRoundingDb);
        const double deepest =
            std::max({loudest * fromDb(-fadeVisibleDb), floorLevel * fromDb(15.0), rounding});
        const auto windowPower = [&](long f) {
            return reading.power(std::size_t(f * hop - half), std::size_t(f * hop + half));
        };
        while (last >= first && windowPower(last) < deepest)
            --last;
        // A bounce that still sounds where it ends and does not run out there is no straight or
        // half-cosine fade: only an exponential one, which stops some tens of dB down, may end
        // so, and its last 0.1 s fall under the 0.1 s before by 1.5 dB and more (30 dB in 2 s)
        // beside the tail's own fall. One that holds its level there (a floor) is not faded.
        const bool sounds =
            last >= lastWhole - 1 && reading.power(end - std::min(end, 2 * block), end) > rounding;
        runsOutSounding = sounds && runsOut();
        runs = !sounds || runsOutSounding;
        if (!runs && (end < stretch || db(reading.power(end - stretch, end - stretch / 2)) -
                                               db(reading.power(end - stretch / 2, end)) <
                                           fadeExponentialFallsDb))
            return;
        count = last - first + 1;
        if (count < shortest + 3)
            return;

        std::array<std::vector<double>, 9> raw;
        for (std::size_t k = 0; k < 9; ++k)
            raw[k].resize(std::size_t(count));
        deep.resize(std::size_t(count));
        const double fitDepth = loudest * fromDb(-fadeDeepestDb);
        for (long f = 0; f < count; ++f)
        {
            const auto& energy = reading.frame(first + f);
            for (std::size_t k = 0; k < 9; ++k)
                raw[k][std::size_t(f)] = energy[k];
            deep[std::size_t(f)] = windowPower(first + f) < fitDepth;
        }
        std::vector<double> broad(std::size_t(count), 0.0);
        for (std::size_t k = 0; k < 9; ++k)
        {
            level[k].resize(std::size_t(count));
            for (long f = 0; f < count; ++f)
            {
                const long from = std::max(0L, f - 2), to = std::min(count, f + 3);
                double sum = 0.0;
                for (long g = from; g < to; ++g)
                    sum += raw[k][std::size_t(g)] / double(to - from);
                level[k][std::size_t(f)] = db(sum);
                broad[std::size_t(f)] += sum;
            }
        }

        // The tail: past the dry sound's end, and past the peak that follows the last rise of
        // 6 dB within 0.2 s (never a sound's build-up).
        const long rise = frames(0.2);
        long onset = 0;
        for (long f = count - 1; f > 0 && onset == 0; --f)
            for (long g = std::max(0L, f - rise); g < f && onset == 0; ++g)
                if (broad[std::size_t(f)] > 4.0 * broad[std::size_t(g)])
                    onset = f;
        tail = long(std::max_element(broad.begin() + onset, broad.end()) - broad.begin());
        const long past = (long(tailStarts) + half + 2 * hop + hop - 1) / hop - first;
        tail = std::max(tail, past);
    }

    // The frame (of the analyser) at which the fade begins; -1 when the bounce has none.
    long start() const
    {
        if (count == 0)
            return -1;
        // A fade beginning at frame t reaches the levels of frames from t - reach on, and
        // the levels of frames within `near` samples of its end fall far faster than its
        // course at their centres: those are not compared.
        const long reach = 2 + (half + hop - 1) / hop;
        const double near = double(2 * hop + half);
        long end = count;
        while (end > tail && fadeEnds - double((first + end - 1) * hop) < near)
            --end;
        if (end - tail < shortest + 3)
            return -1;
        const auto carries = carrying(end);
        carried = carries;
        residualEnd = -1;

        // The longest stretch of tail before the fade that straight lines still follow
        // tells where it begins: a start placed inside a fade lets a short stretch's lines
        // take up the fade's first part, but a longer one's bend away from it.
        constexpr std::size_t leads = std::size(fadeLeadSeconds);
        std::array<double, leads> bestStray;
        std::array<long, leads> bestFrame, bestFrom;
        bestStray.fill(1e300);
        bestFrame.fill(-1);
        bestFrom.fill(0);
        std::array<Course, leads> bestShape;
        bestShape.fill(Course::straight);
        std::vector<double> course(std::size_t(count), 0.0);
        for (long t = std::max(0L, tail - frames(fadeLongestSeconds));
             std::max(t, tail) < end - frames(fadeSeenSeconds); ++t)
        {
            const double starts = double((first + t) * hop), length = fadeEnds - starts;
            if (length <= 0.0 || length > fadeLongestSeconds * perSecond * double(hop))
                continue;
            if (t >= tail && deep[std::size_t(t)])
                break;
            const long longest = std::max(tail, t - reach - frames(fadeLeadSeconds[leads - 1]));
            for (const Course shape : courses)
            {
                if (shape != Course::exponential && !runs)
                    continue;
                for (long f = longest; f < end; ++f)
                    course[std::size_t(f)] = courseAt(f, starts, length, shape);
                if (shape != Course::exponential && course[std::size_t(end - 1)] < fadeSeenDb)
                    continue;
                // Leads that reach back past the tail's start fit the same frames.
                long fitFrom = -1;
                double stray = 0.0;
                for (std::size_t l = 0; l < leads; ++l)
                {
                    const long from = std::max(tail, t - reach - frames(fadeLeadSeconds[l]));
                    if (end - from < shortest + 3)
                        continue;
                    if (from != fitFrom)
                    {
                        const double scale =
                            shape == Course::exponential ? depthFitting(from, end, course) : 1.0;
                        stray = scale * course[std::size_t(end - 1)] < fadeSeenDb
                                    ? 1e300
                                    : strayFrom(from, end, &course, scale);
                    }
                    fitFrom = from;
                    if (stray < bestStray[l])
                    {
                        bestShape[l] = shape;
                        bestStray[l] = stray;
                        bestFrame[l] = t;
                        bestFrom[l] = from;
                    }
                }
            }
        }
        for (std::size_t l = leads; l-- > 0;)
            if (const double straight = bestFrame[l] >= 0 ? strayFrom(bestFrom[l], end, nullptr) : 0.0;
                bestFrame[l] >= 0 &&
                bestStray[l] <=
                    std::max(runsOutSounding ? fadeRunsOutStrayDb : fadeStrayDb, straight / fadeBetterFar) &&
                straight >=
                    (runsOutSounding ? fadeRunsOutBetterBy : fadeBetterBy) * bestStray[l] + fadeBetterDb)
            {
                const double starts = double((first + bestFrame[l]) * hop);
                for (long f = bestFrom[l]; f < end; ++f)
                    course[std::size_t(f)] = courseAt(f, starts, fadeEnds - starts, bestShape[l]);
                if (bendsOnItsOwn(bestFrom[l], end, course) ||
                    !fallsFromItsDrySound(bestFrame[l], end, course) || fallsAsItsReverb(bestFrame[l], end) ||
                    (bestShape[l] == Course::exponential &&
                     !steepensEnough(bestFrom[l], bestFrame[l], end, fadeEnds - starts, course)))
                    continue;
                return first +
                       std::max(tail, begins(carries, bestFrame[l], end, reach, bestStray[leads - 1]));
            }
        return -1;
    }

private:
    long frames(double seconds) const { return std::max(1L, long(std::lround(seconds * perSecond))); }

    // Whether an exponential course found over frames [from, end), beginning at frame `start`
    // and `length` samples long, steepens the tail by fadeSteepensShare of the fall its carrying
    // octaves show before it (their median, over frames [from, start)) or more. A fade straight
    // in dB is a kink in every octave's line; one that steepens the tail by less can't be told
    // from a decay that steepens on its own once the sound feeding it has gone, and hides less
    // of it than a fit of the whole tail would misread.
    bool steepensEnough(long from, long start, long end, double length,
                        const std::vector<double>& course) const
    {
        if (start - from < 3)
            return true;
        const Lines before = linesOver(carried, from, start);
        std::array<double, 9> falls{};
        std::size_t n = 0;
        for (std::size_t k = 0; k < 9; ++k)
            if (carried[k])
                falls[n++] = -before[k].slope * perSecond;
        const double tailFalls = medianOf(falls, n);
        const double fadeFalls = depthFitting(from, end, course) * exponentialDepthDb * reading.rate / length;
        return !(tailFalls > 0.0) || fadeFalls >= fadeSteepensShare * tailFalls;
    }

    // A reverb that lags its input (a large room's first echoes, a long pre-delay) goes on
    // being fed for that long after the dry sound ends: its tail falls there as slowly as the
    // dry sound's last notes did, then steepens to its own decay. The levels alone can't tell
    // that bend from an exponential fade's. Where the reverb's own decay is known (read from its
    // response), they can: the tail from the dry sound's end to the bend falls measurably but
    // well short of that decay (ownFedShare), as no tail left to itself does, the bend comes
    // within a reverb's lag of that end (ownLagSeconds; a fade over a floor the tail has sunk
    // into comes later, and its tail too falls short of the decay before it), and past the bend
    // it falls as that decay does (ownFallSlack), where a fade would take it down faster. Each
    // the median over the carrying octaves the response reads; false where it reads none.
    bool fallsAsItsReverb(long start, long end) const
    {
        if (reverbSeconds == nullptr || end - start < shortest || start - tail < shortest ||
            start - tail > frames(ownLagSeconds))
            return false;
        const Lines fed = linesOver(carried, tail, start), own = linesOver(carried, start, end);
        std::array<double, 9> before{}, after{};
        std::size_t n = 0;
        for (std::size_t k = 0; k < 9; ++k)
            if (carried[k] && (*reverbSeconds)[k] > 0.0)
            {
                const double decays = 60.0 / (*reverbSeconds)[k] / perSecond; // dB per frame
                before[n] = -fed[k].slope / decays;
                after[n++] = -own[k].slope / decays;
            }
        if (n == 0)
            return false;
        const double b = medianOf(before, n), a = medianOf(after, n);
        return b >= ownFedShare[0] && b <= ownFedShare[1] && a >= 1.0 / ownFallSlack && a <= ownFallSlack;
    }

    // A fade is drawn over the reverb bounce alone. Where the dry bounce still sounds through
    // it (a piano's notes or a tom ringing on), within dryRingsDb of the reverb bounce in the
    // octaves that carry its tail, the reverb bounce's tail follows that ring and bends with
    // it; a fade still takes the reverb bounce down against it along its course. Over frames
    // [start, end), the carrying octaves' median level against the dry bounce's, from what it
    // was as the course begins, fitted to the course: a bend that takes off less than half of
    // it is the ring's. True where the dry bounce sounds too little to tell.
    bool fallsFromItsDrySound(long start, long end, const std::vector<double>& course) const
    {
        if (dry == nullptr)
            return true;
        const long from = std::max(0L, start - 1);
        std::vector<double> against(std::size_t(end - from), 0.0);
        std::vector<bool> rings(std::size_t(end - from), false);
        long ringing = 0;
        for (long f = from; f < end; ++f)
        {
            const long g = first + f;
            std::array<double, 9> sum{};
            for (long h = std::max(0L, g - 2); h <= g + 2; ++h)
                for (std::size_t k = 0; k < 9; ++k)
                    sum[k] += dry->frame(h)[k] / 5.0;
            std::array<double, 9> off{};
            std::size_t n = 0;
            for (std::size_t k = 0; k < 9; ++k)
                if (carried[k] && db(sum[k]) > level[k][std::size_t(f)] - dryRingsDb)
                    off[n++] = level[k][std::size_t(f)] - db(sum[k]);
            if (n >= 2 || (n == 1 && std::count(carried.begin(), carried.end(), true) == 1))
            {
                against[std::size_t(f - from)] = medianOf(off, n);
                rings[std::size_t(f - from)] = true;
                ++ringing;
            }
        }
        // The dry bounce must sound through most of the fade, from its start.
        if (!rings[0] || ringing * 4 < (end - from) * 3)
            return true;
        const double at = against[0];
        double fc = 0.0, cc = 0.0;
        for (long f = start; f < end; ++f)
            if (rings[std::size_t(f - from)])
            {
                fc += (at - against[std::size_t(f - from)]) * course[std::size_t(f)];
                cc += course[std::size_t(f)] * course[std::size_t(f)];
            }
        return !(cc > 0.0) || fc >= 0.5 * cc;
    }

    // Whether the bounce runs down to its end as a fade does, along a straight line or half a
    // cosine (fadeRunsOutShare), from its 5 ms blocks up to fadeEnds. Either course will do,
    // and any start before the blocks looked at: over them, a fade's course is the same but
    // for a level whatever its length.
    bool runsOut() const
    {
        const std::size_t block = reading.block, ends = std::size_t(fadeEnds);
        const std::size_t n = std::min(ends, samples(fadeRunsOutSeconds, reading.rate)) / block;
        if (n < 8)
            return true;
        const double length = 2.0 * fadeRunsOutSeconds * reading.rate, starts = fadeEnds - length;
        // Oldest first: each block's level, and the dB each course takes off it (its mean power
        // gain, from eight points across it).
        std::vector<double> level(n), straight(n), curved(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t to = ends - (n - 1 - i) * block, from = to - block;
            double gains[2] = {};
            for (int p = 0; p < 8; ++p)
            {
                const double at = double(from) + (double(p) + 0.5) * double(block) / 8.0;
                for (const Course shape : {Course::straight, Course::halfCosine})
                {
                    const double g = at <= starts ? 1.0 : fadeGain(shape, (fadeEnds - at) / length);
                    gains[shape == Course::halfCosine ? 1 : 0] += g * g / 8.0;
                }
            }
            level[i] = db(reading.power(from, to));
            straight[i] = db(gains[0]);
            curved[i] = db(gains[1]);
        }
        const std::size_t head = n - n / 4;
        const double fell = fellUnderLine(level, head);
        return fell >=
               fadeRunsOutShare * std::min(fellUnderLine(straight, head), fellUnderLine(curved, head));
    }

    // Each carrying octave's straight line through its levels over frames [from, to), frame
    // `from` at index 0.
    using Lines = std::array<Line, 9>;
    Lines linesOver(const std::array<bool, 9>& carries, long from, long to) const
    {
        Lines lines;
        for (std::size_t k = 0; k < 9; ++k)
            if (carries[k])
                lines[k] = lineThrough(to - from, [&](long i) { return level[k][std::size_t(from + i)]; });
        return lines;
    }

    // Whether the carrying octaves bend away from their straight lines over frames [from, end)
    // each by its own amount, in proportion to how fast it falls, rather than all by the same
    // dB (ownBendShare, ownBendRatesDiffer). Each octave's depth is the least-squares factor
    // between its levels and the course, both off their lines over the stretch; its rate, its
    // line's fall there. Three falling octaves at least tell.
    bool bendsOnItsOwn(long from, long end, const std::vector<double>& course) const
    {
        courseOffLine(course, from, end, scratch);
        double cc = 0.0;
        for (const double c : scratch)
            cc += c * c;
        if (!(cc > 0.0))
            return false;
        const Lines lines = linesOver(carried, from, end);
        std::array<double, 9> depth{}, rate{};
        std::size_t n = 0;
        for (std::size_t k = 0; k < 9; ++k)
            if (carried[k])
            {
                double lc = 0.0;
                for (long i = 0; i < end - from; ++i)
                    lc +=
                        (level[k][std::size_t(from + i)] - lines[k].at(double(i))) * scratch[std::size_t(i)];
                depth[n] = -lc / cc;
                rate[n++] = -lines[k].slope;
            }
        if (n < 3)
            return false;
        double meanDepth = 0.0, meanRate = 0.0, dr = 0.0, rr = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            meanDepth += depth[i] / double(n);
            meanRate += rate[i] / double(n);
            dr += depth[i] * rate[i];
            rr += rate[i] * rate[i];
        }
        // rr less n times the squared mean is n times the rates' variance.
        if (!(meanRate > 0.0) ||
            rr - double(n) * meanRate * meanRate < double(n) * std::pow(ownBendRatesDiffer * meanRate, 2.0))
            return false;
        const double perRate = dr / rr;
        double common = 0.0, own = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            common += (depth[i] - meanDepth) * (depth[i] - meanDepth);
            own += (depth[i] - perRate * rate[i]) * (depth[i] - perRate * rate[i]);
        }
        return common > 0.0 && own < ownBendShare * common;
    }

    // Where a fade found to begin by frame `found` does begin. Found before any stretch of
    // tail that lines could follow, it begins where the octaves lying on their floor leave it
    // (afterFloor), where there are any; otherwise, and wherever a stretch of tail comes
    // first, at the earliest frame from which the octaves' common level lies under straight
    // lines, fitted to the tail just before it, at every frame to the end, by 1 dB and twice
    // how far that tail strays from them. A course matched to the levels may place the start
    // late where the tail beats, or where a meter set the fade off at a dip of its level; the
    // tail's own lines do not.
    long begins(const std::array<bool, 9>& carries, long found, long end, long reach, double foundStray) const
    {
        if (found < tail + shortest + reach)
            if (const long s = afterFloor(carries, end, reach); s >= 0)
                return s;
        const long lead = frames(fadeLeadSeconds[std::size(fadeLeadSeconds) - 1]);
        std::vector<double> course(std::size_t(count), 0.0);
        for (long s = std::max(tail + frames(fadeLineSeconds) + reach, found - frames(fadeLongestSeconds));
             s < found; ++s)
        {
            const long to = s - reach, from = std::max(tail, to - lead), r = to - from;
            const Lines lines = linesOver(carries, from, to);
            const auto under = [&](long f) {
                std::array<double, 9> off{};
                std::size_t n = 0;
                for (std::size_t k = 0; k < 9; ++k)
                    if (carries[k])
                        off[n++] = lines[k].at(double(f - from)) - level[k][std::size_t(f)];
                return trimmedMean(off, n);
            };
            double stray = 0.0;
            for (long f = from; f < to; ++f)
                stray += under(f) * under(f) / double(r);
            const double threshold = std::max(1.0, 2.0 * std::sqrt(stray));
            long f = s + reach;
            const double from0 = under(f);
            while (f < end && under(f) >= threshold &&
                   under(f) - from0 >= 15.0 / perSecond * double(f - s - reach) - 3.0)
                ++f;
            if (f < end)
                continue;
            const double starts = double((first + s) * hop), length = fadeEnds - starts;
            for (const Course shape : courses)
            {
                for (long g = from; g < end; ++g)
                    course[std::size_t(g)] = courseAt(g, starts, length, shape);
                const double scale = shape == Course::exponential ? depthFitting(from, end, course) : 1.0;
                if (scale > 0.0 && strayFrom(from, end, &course, scale) <= fadeEarlierStray * foundStray)
                    return s;
            }
        }
        return found;
    }

    // Where a fade over a floor begins: a tail sunk into its floor holds its level there, in the
    // octaves it has sunk in, and a fade takes them down along its course from where it begins.
    // The course fit alone cannot place such a start: a straight fade's course from any earlier
    // start differs from it by a level and a bend that the tail's own bend into its floor takes
    // up, and a short room shows no stretch of tail before it. For each frame a fade could begin
    // at after a stretch of tail, the octaves that hold their level over the stretch before it
    // (fadeHoldsDb), their median fall under that level from there to the end, against the
    // course: the frame where they follow it most closely, within fadeStrayDb; -1 where none
    // does, or no octave holds.
    long afterFloor(const std::array<bool, 9>& carries, long end, long reach) const
    {
        const long lead = frames(fadeLeadSeconds[std::size(fadeLeadSeconds) - 1]);
        double best = fadeStrayDb;
        long found = -1;
        std::vector<double> falls(std::size_t(count), 0.0), course(std::size_t(count), 0.0);
        for (long s = tail + shortest + reach; s < end - frames(fadeSeenSeconds); ++s)
        {
            const long to = s - reach, from = std::max(tail, to - lead);
            const Lines lines = linesOver(carries, from, to);
            std::array<bool, 9> holds{};
            for (std::size_t k = 0; k < 9; ++k)
                holds[k] = carries[k] && std::abs(lines[k].slope * double(to - from)) <= fadeHoldsDb;
            if (std::none_of(holds.begin(), holds.end(), [](bool b) { return b; }))
                continue;
            const double starts = double((first + s) * hop), length = fadeEnds - starts;
            for (long f = to; f < end; ++f)
            {
                std::array<double, 9> fell{};
                std::size_t n = 0;
                for (std::size_t k = 0; k < 9; ++k)
                    if (holds[k])
                        fell[n++] = lines[k].mean - level[k][std::size_t(f)];
                falls[std::size_t(f)] = medianOf(fell, n);
            }
            for (const Course shape : courses)
            {
                for (long f = to; f < end; ++f)
                    course[std::size_t(f)] = courseAt(f, starts, length, shape);
                // An exponential fade's depth: the scale that fits the fall best.
                double scale = 1.0;
                if (shape == Course::exponential)
                {
                    double fc = 0.0, cc = 0.0;
                    for (long f = to; f < end; ++f)
                    {
                        fc += falls[std::size_t(f)] * course[std::size_t(f)];
                        cc += course[std::size_t(f)] * course[std::size_t(f)];
                    }
                    scale = cc > 0.0 ? fc / cc : 0.0;
                }
                if (scale * course[std::size_t(end - 1)] < fadeSeenDb)
                    continue;
                double sum = 0.0;
                for (long f = to; f < end; ++f)
                {
                    const double off = falls[std::size_t(f)] - scale * course[std::size_t(f)];
                    sum += off * off;
                }
                if (const double stray = std::sqrt(sum / double(end - to)); stray <= best)
                {
                    best = stray;
                    found = s;
                }
            }
        }
        return found;
    }

    // The dB a fade beginning at sample `starts` and running `length` samples takes off the
    // level of frame f: off the energy of the frames averaged there, each through its window,
    // where the gain changes within their reach; at the frame's centre elsewhere.
    double courseAt(long f, double starts, double length, Course shape) const
    {
        const bool sCurve = shape == Course::halfCosine, exponential = shape == Course::exponential;
        const double centre = double((first + f) * hop), span = double(2 * hop + half);
        const auto gain = [&](double at) {
            return at <= starts ? 1.0 : fadeGain(shape, (fadeEnds - at) / length);
        };
        if (centre + span <= starts)
            return 0.0;
        if (fadeEnds - centre > 4.0 * span && centre - starts > span)
            return -20.0 * std::log10(std::max(gain(centre), 1e-6));
        const std::size_t size = analyser.window.size(), stride = std::max<std::size_t>(1, size / 64);
        // Half a cosine's angle falls by the same step from one point of a window to the next:
        // it is turned on by rotation, from one cosine and sine per window.
        const double step = M_PI * double(stride) / length, cosStep = std::cos(step),
                     sinStep = std::sin(step);
        // An exponential fade's gain falls by the same factor from one point to the next.
        const double ratio =
            exponential ? std::pow(10.0, -exponentialDepthDb / 20.0 * double(stride) / length) : 1.0;
        double sum = 0.0, weights = 0.0;
        for (long g = std::max(0L, f - 2); g < std::min(count, f + 3); ++g)
        {
            const double from = double((first + g) * hop - half);
            const double angle = M_PI * (fadeEnds - from) / length;
            double c = sCurve ? std::cos(angle) : 0.0, sn = sCurve ? std::sin(angle) : 0.0;
            double e = exponential
                           ? std::pow(10.0, -exponentialDepthDb / 20.0 * (1.0 - (fadeEnds - from) / length))
                           : 0.0;
            for (std::size_t i = 0; i < size; i += stride)
            {
                const double w = double(analyser.window[i]) * analyser.window[i];
                const double at = from + double(i), x = (fadeEnds - at) / length;
                const double a = at <= starts || x >= 1.0 ? 1.0
                                 : x <= 0.0               ? 0.0
                                 : sCurve                 ? 0.5 - 0.5 * c
                                 : exponential            ? e
                                                          : x;
                sum += w * a * a;
                weights += w;
                e *= ratio;
                const double turned = c * cosStep + sn * sinStep;
                sn = sn * cosStep - c * sinStep;
                c = turned;
            }
        }
        return -10.0 * std::log10(std::max(sum / weights, 1e-12));
    }

    // The octaves that carry the tail over frames [tail, end): with bins, and within
    // fadeBandsDb of the loudest on average.
    std::array<bool, 9> carrying(long end) const
    {
        std::array<bool, 9> carries{};
        std::array<double, 9> mean{};
        double loudestBand = -1e300;
        for (std::size_t k = 0; k < 9; ++k)
        {
            if (analyser.binHi[k] <= analyser.binLo[k])
                continue;
            for (long f = tail; f < end; ++f)
                mean[k] += level[k][std::size_t(f)] / double(end - tail);
            loudestBand = std::max(loudestBand, mean[k]);
            carries[k] = true;
        }
        for (std::size_t k = 0; k < 9; ++k)
            carries[k] = carries[k] && mean[k] >= loudestBand - fadeBandsDb;
        return carries;
    }

    // The carrying octaves' common level over frames [from, end) off the straight lines the
    // octaves follow there: per frame, the trimmed mean over the octaves of each one's level
    // less its own line. A course taken out of every octave alike moves that mean by itself
    // less its own line, so this is worked out once per stretch, whatever course is fitted.
    const std::vector<double>& offLines(long from, long end) const
    {
        if (end != residualEnd)
        {
            residuals.assign(std::size_t(count), {});
            residualEnd = end;
        }
        auto& off = residuals[std::size_t(from)];
        if (!off.empty())
            return off;
        const Lines lines = linesOver(carried, from, end);
        off.resize(std::size_t(end - from));
        for (long i = 0; i < end - from; ++i)
        {
            std::array<double, 9> v{};
            std::size_t n = 0;
            for (std::size_t k = 0; k < 9; ++k)
                if (carried[k])
                    v[n++] = level[k][std::size_t(from + i)] - lines[k].at(double(i));
            off[std::size_t(i)] = trimmedMean(v, n);
        }
        return off;
    }

    // A course over frames [from, end) less its own straight line there.
    void courseOffLine(const std::vector<double>& course, long from, long end, std::vector<double>& out) const
    {
        const long r = end - from;
        const Line line = lineThrough(r, [&](long i) { return course[std::size_t(from + i)]; });
        out.resize(std::size_t(r));
        for (long i = 0; i < r; ++i)
            out[std::size_t(i)] = course[std::size_t(from + i)] - line.at(double(i));
    }

    // The scale of a course (dB taken off per frame) that best straightens the carrying octaves'
    // common level over frames [from, end), each octave on a line of its own: the least-squares
    // factor between that level and the course, both off their straight lines. 0 where the
    // course would lift the levels rather than take them down, or take them less deep than
    // exponentialLeastDb at the end.
    double depthFitting(long from, long end, const std::vector<double>& course) const
    {
        const auto& off = offLines(from, end);
        courseOffLine(course, from, end, scratch);
        double oc = 0.0, cc = 0.0;
        for (std::size_t i = 0; i < off.size(); ++i)
        {
            oc += off[i] * scratch[i];
            cc += scratch[i] * scratch[i];
        }
        const double scale = cc > 0.0 ? -oc / cc : 0.0;
        return scale * exponentialDepthDb >= exponentialLeastDb ? scale : 0.0;
    }

    // How far (RMS over frames [from, end)) the carrying octaves' common level (their
    // trimmed mean) strays from straight lines, one per octave, fitted to the levels with the
    // course (dB taken off by a fade, times scale) added back; with no course, from straight
    // lines alone.
    double strayFrom(long from, long end, const std::vector<double>* course, double scale = 1.0) const
    {
        const auto& off = offLines(from, end);
        double sum = 0.0;
        if (course == nullptr)
            for (const double v : off)
                sum += v * v;
        else
        {
            courseOffLine(*course, from, end, scratch);
            for (std::size_t i = 0; i < off.size(); ++i)
            {
                const double v = off[i] + scale * scratch[i];
                sum += v * v;
            }
        }
        return std::sqrt(sum / double(off.size()));
    }

    const TailReading& reading;
    const EnvelopeAnalyser& analyser;
    long hop, half;
    double perSecond; // frames per second
    long shortest;
    double fadeEnds = 0.0;     // the sample at which a fade would end
    long first = 0, count = 0; // the frames looked at
    long tail = 0;             // the first of them in the tail
    std::vector<bool> deep;    // too deep under the loudest for a fade beginning there to matter
    std::array<std::vector<double>, 9> level;
    bool runs = true;                      // the bounce runs out as a straight or half-cosine fade does
    bool runsOutSounding = false;          // it runs out so while it still sounds: a fade ends it
    const TailReading* dry;                // the dry bounce, read with the same analyser; or none
    const std::array<double, 9>* reverbSeconds; // the reverb's own decay per octave (0: not known); or none
    mutable std::array<bool, 9> carried{}; // the octaves that carry the tail
    mutable std::vector<std::vector<double>> residuals; // offLines per first frame, for residualEnd
    mutable long residualEnd = -1;
    mutable std::vector<double> scratch;
};

// The sample at which a fade-out of the bounce, ending at `end`, begins; `end` when it has none.
std::size_t fadeStarts(const TailReading& reading, std::size_t end, std::size_t tailStarts,
                       const TailReading* dry, const std::array<double, 9>* reverbSeconds)
{
    const long frame = FadeFinder(reading, end, tailStarts, dry, reverbSeconds).start();
    return frame < 0 ? end : std::min(end, std::size_t(frame) * std::size_t(reading.analyser.hop));
}

// Whether a level falls at `slope` dB/s, measured within `spread`: faster than 3 dB/s (60
// dB in 20 s) by four spreads.
bool falls(double slope, double spread)
{
    return slope < -(3.0 + 4.0 * spread);
}

// The trigamma function, for x > 0: the variance of the natural logarithm of a chi-squared
// value with 2x degrees of freedom. Recurrence up to 6, then the asymptotic series (error
// under 1e-9).
double trigamma(double x)
{
    double sum = 0.0;
    for (; x < 6.0; x += 1.0)
        sum += 1.0 / (x * x);
    const double r = 1.0 / (x * x);
    return sum + 1.0 / x + r / 2.0 + r / x * (1.0 / 6.0 - r * (1.0 / 30.0 - r / 42.0));
}

// How the levels of consecutive frames move over their stretch, per band: their mean level
// (dB) and the slope of a straight line through them (dB/s), each with its spread (one
// standard deviation) where they are steady noise. Steady noise in a band of B bins gives
// each frame's energy about 2B degrees of freedom (two channels; the Hann window's
// neighbouring bins share a third of theirs), so its level in dB wanders by a known amount,
// and overlapping frames share much of it. Levels that wander more (a mono floor, a tail's
// beating, anything less steady than noise) show it in the residuals of most bands: the
// theory's spread is scaled by their median excess. Bands 100 dB or more under the loudest
// carry nothing of the bounce but rounding and are left out.
struct Trend
{
    std::array<bool, 9> sounds{};
    std::array<double, 9> level{}, levelSpread{}; // dB
    std::array<double, 9> slope{}, slopeSpread{}; // dB/s
    double centre = 0.0;                          // seconds into the bounce
    bool measured = false;
};

Trend trendOf(const std::vector<std::array<double, 9>>& frames, std::size_t firstFrame,
              const EnvelopeAnalyser& analyser, double rate)
{
    Trend trend;
    const std::size_t n = frames.size();
    if (n < 3)
        return trend;

    // Correlation of two frames' energies l hops apart: the squared overlap of their windows.
    const std::size_t size = analyser.window.size(), hop = std::size_t(analyser.hop);
    double power = 0.0;
    for (const float w : analyser.window)
        power += double(w) * w;
    std::vector<double> shared(n, 0.0);
    for (std::size_t l = 0; l < n && l * hop < size; ++l)
    {
        double overlap = 0.0;
        for (std::size_t i = 0; i + l * hop < size; ++i)
            overlap += double(analyser.window[i]) * analyser.window[i + l * hop];
        shared[l] = (overlap / power) * (overlap / power);
    }

    // The mean is sum y_i / n and the least-squares slope sum c_i y_i with c_i = (i - mid) /
    // sxx: each has the variance w' R w per unit variance of a level (w its weights, R the
    // frames' correlations), and the residuals' sum of squares holds n - tr(H R) such units
    // (H the line fit's hat matrix).
    const double mid = double(n - 1) / 2.0;
    double sxx = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sxx += (double(i) - mid) * (double(i) - mid);
    double meanUnits = 0.0, slopeUnits = 0.0, residualUnits = double(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
        {
            const double r = shared[i > j ? i - j : j - i];
            const double xi = double(i) - mid, xj = double(j) - mid;
            meanUnits += r / double(n * n);
            slopeUnits += xi * xj / (sxx * sxx) * r;
            residualUnits -= (1.0 / double(n) + xi * xj / sxx) * r;
        }

    constexpr double dbPerNeper = 4.342944819032518;                    // 10 / ln 10
    constexpr double neighbours = 1.0 + 2.0 * (4.0 / 9.0 + 1.0 / 36.0); // Hann bins' shared energy
    std::array<double, 9> mean{};
    for (const auto& f : frames)
        for (std::size_t k = 0; k < 9; ++k)
            mean[k] += f[k] / double(n);
    const double loudest = *std::max_element(mean.begin(), mean.end());
    std::array<double, 9> theory{}, seen{};
    std::vector<double> excess;
    std::vector<double> level(n);
    const double perSecond = rate / double(analyser.hop);
    for (std::size_t k = 0; k < 9; ++k)
    {
        const int bins = analyser.binHi[k] - analyser.binLo[k];
        trend.sounds[k] =
            bins > 0 && mean[k] > loudest * 1e-10 &&
            std::all_of(frames.begin(), frames.end(), [k](const auto& f) { return f[k] > 0.0; });
        if (!trend.sounds[k])
            continue;
        double average = 0.0, slope = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            level[i] = db(frames[i][k]);
            average += level[i] / double(n);
            slope += (double(i) - mid) * level[i] / sxx;
        }
        double residuals = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double e = level[i] - average - slope * (double(i) - mid);
            residuals += e * e;
        }
        const double freedom = std::max(1.0, 4.0 * double(bins) / neighbours);
        theory[k] = dbPerNeper * dbPerNeper * trigamma(freedom / 2.0);
        seen[k] = residuals / std::max(residualUnits, 0.5);
        excess.push_back(seen[k] / theory[k]);
        trend.level[k] = average;
        trend.slope[k] = slope * perSecond;
    }
    if (excess.empty())
        return trend;
    std::sort(excess.begin(), excess.end());
    const std::size_t m = excess.size();
    const double scale = std::max(1.0, (excess[(m - 1) / 2] + excess[m / 2]) / 2.0);
    for (std::size_t k = 0; k < 9; ++k)
        if (trend.sounds[k])
        {
            const double variance = std::max(scale * theory[k], seen[k]);
            trend.levelSpread[k] = std::sqrt(variance * meanUnits);
            trend.slopeSpread[k] = std::sqrt(variance * slopeUnits) * perSecond;
        }
    trend.centre = (double(firstFrame) + mid) / perSecond;
    trend.measured = true;
    return trend;
}

// The weighted mean of values with their spreads, and its spread, over the bands chosen.
std::pair<double, double> pooled(const std::array<bool, 9>& chosen, const std::array<double, 9>& value,
                                 const std::array<double, 9>& spread)
{
    double weights = 0.0, sum = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (chosen[k] && spread[k] > 0.0)
        {
            weights += 1.0 / (spread[k] * spread[k]);
            sum += value[k] / (spread[k] * spread[k]);
        }
    return weights > 0.0 ? std::pair{sum / weights, 1.0 / std::sqrt(weights)} : std::pair{0.0, 0.0};
}

// Whether the bounce ends on its floor. Its last 0.2 s hold their level, in every band and
// over all bands together: on a floor's last 0.2 s a tail of 2 s or less falls at any rate,
// one of 5 s at 44.1 kHz and above. What the second before shows tells the rest, band by
// band. A band that held its level there holds a floor. One that fell measurably there fell
// in a straight line, which a tail still falling continues through its last 0.2 s within a
// fraction of a dB: a slow tail falls too little in 0.2 s to tell, and a tail of 2 to 3 s
// beats too much there (a modulated one by several dB) for its fall alone to tell. Over
// such bands, the last 0.2 s are a floor when they fall slower than that second by four
// spreads, or lie off its line by half a dB and one and a half spreads: the fall bent into a
// level that holds, as a tail sinking into its floor within that second does, by many dB
// where it fell fast. The slope of the last 0.2 s alone is too rough to say more (several
// dB/s). A room's low octaves still fall in the second before while its highs already lie on
// the floor: each band is judged by its own fall.
bool endsOnFloor(const Trend& last, const Trend& before, bool beforeAFade)
{
    if (!last.measured)
        return false;
    for (std::size_t k = 0; k < 9; ++k)
        if (last.sounds[k] && falls(last.slope[k], last.slopeSpread[k]))
            return false;
    const auto [lastSlope, lastSpread] = pooled(last.sounds, last.slope, last.slopeSpread);
    if (falls(lastSlope, lastSpread))
        return false;
    if (!before.measured)
        return true;
    std::array<bool, 9> fell{}, both{};
    for (std::size_t k = 0; k < 9; ++k)
    {
        both[k] = last.sounds[k] && before.sounds[k];
        fell[k] = both[k] && falls(before.slope[k], before.slopeSpread[k]);
    }
    if (std::none_of(fell.begin(), fell.end(), [](bool b) { return b; }))
    {
        // Neither stretch falls measurably on its own, but a tail too slow for that (20 s falls
        // 3 dB/s) still lies lower in the last 0.2 s than over the second before, by more than
        // both levels wander; a floor lies level. Before a fade the last 0.2 s may take in the
        // fade's first fraction of a dB: there the levels alone don't tell.
        if (beforeAFade)
            return true;
        std::array<double, 9> drop{}, spread{};
        for (std::size_t k = 0; k < 9; ++k)
        {
            drop[k] = before.level[k] - last.level[k];
            spread[k] = std::hypot(last.levelSpread[k], before.levelSpread[k]);
        }
        const auto [lower, lowerSpread] = pooled(both, drop, spread);
        return !(lower > slowTailDropDb && lower > 3.0 * lowerSpread);
    }
    const auto [fellLast, fellLastSpread] = pooled(fell, last.slope, last.slopeSpread);
    const auto [beforeSlope, beforeSpread] = pooled(fell, before.slope, before.slopeSpread);
    if (fellLast - beforeSlope > 4.0 * std::hypot(fellLastSpread, beforeSpread))
        return true;
    const double gap = last.centre - before.centre;
    std::array<double, 9> above{}, spread{};
    for (std::size_t k = 0; k < 9; ++k)
    {
        above[k] = last.level[k] - (before.level[k] + before.slope[k] * gap);
        spread[k] = std::sqrt(last.levelSpread[k] * last.levelSpread[k] +
                              before.levelSpread[k] * before.levelSpread[k] +
                              gap * gap * before.slopeSpread[k] * before.slopeSpread[k]);
    }
    const auto [height, heightSpread] = pooled(fell, above, spread);
    return std::abs(height) > 0.5 + 1.5 * heightSpread;
}
} // namespace

std::pair<std::size_t, std::size_t> framesWithin(const EnvelopeAnalyser& analyser, std::size_t end,
                                                 std::size_t length)
{
    const std::size_t half = std::size_t(analyser.fftSize / 2);
    const std::size_t hop = std::size_t(analyser.hop);
    const std::size_t from = end - std::min(end, length);
    std::size_t first = (from + half + hop - 1) / hop;
    std::size_t last = end >= half ? (end - half) / hop : 0;
    if (first > last || first * hop < half)
        first = last = (from + length / 2) / hop;
    return {first, last};
}

namespace
{
// A tail cut while it still sounds and followed by a floor (a meter stop or a strip-silence
// in a noisy chain, the next take's hiss) drops onto that floor within the 50 ms between an
// analysis window that ends before the cut and one that starts after it, in every octave
// that stood clear of it; a tail that sinks into its floor gets there along its own line,
// at most 10 dB in 50 ms for the shortest rooms, and lies on that line plus the floor
// there. Going back from the end over the frames that lie on the floor (no octave more than
// 10 dB above its mean over the last 0.2 s), the frames just past them are set against the
// line that each octave's tail followed over the 0.1 s before the drop, with the floor
// added: where the octaves that would stand 6 dB or more above the floor there lie under
// that, by a median of 5 dB, the bounce was cut. Returns the sample of the cut, or
// `sounding` where there is none.
constexpr double cutFloorHoldsDb = 10.0; // a floor's frames wander less than this above its mean
constexpr double cutStandsDb = 6.0;      // octaves this far above the floor show a cut
constexpr double cutShortfallDb = 10.0;  // how far under its own line a cut tail's octaves lie
constexpr double cutLineSeconds = 0.1;   // the tail's line before the drop
constexpr double cutAfterSeconds = 0.05; // the frames after the drop set against it

std::size_t cutIntoFloor(const TailReading& reading, std::size_t tailFrom)
{
    const auto& analyser = reading.analyser;
    const long hop = analyser.hop, half = analyser.fftSize / 2;
    const std::size_t sounding = reading.sounding;
    const auto [floorFirst, floorLast] =
        framesWithin(analyser, sounding, samples(stretchSeconds, reading.rate));
    if (floorLast <= floorFirst)
        return sounding;
    const auto floor = reading.meanOf(long(floorFirst), long(floorLast));
    std::array<bool, 9> bands{};
    for (std::size_t k = 0; k < 9; ++k)
        bands[k] = analyser.binHi[k] - analyser.binLo[k] >= 4 && floor[k] > 0.0;
    const long perSecond = std::max(1L, long(std::lround(reading.rate / double(hop))));
    const long gap = (2 * half + hop - 1) / hop + 1,
               lineFrames = std::max(4L, long(cutLineSeconds * perSecond)),
               after = std::max(2L, long(cutAfterSeconds * perSecond));
    const long tailFrame = (long(tailFrom) + half + hop - 1) / hop;
    long g = long(floorLast);
    const auto onFloor = [&](long f) {
        const auto& e = reading.frame(f);
        for (std::size_t k = 0; k < 9; ++k)
            if (bands[k] && e[k] > floor[k] * fromDb(cutFloorHoldsDb))
                return false;
        return true;
    };
    // Frames three hops apart still cover every sample: step over the floor by them, then
    // find the last frame off it.
    const long stride = std::max(1L, (2 * half) / hop - 1);
    while (g - stride >= tailFrame && onFloor(g - stride))
        g -= stride;
    while (g >= tailFrame && onFloor(g))
        --g;
    const long p = g - gap, from = std::max(tailFrame, p - lineFrames);
    // The floor measured must lie wholly after the cut, and the tail show a line before it.
    if (g + after >= long(floorFirst) || p - from < lineFrames)
        return sounding;
    std::array<double, 9> shortfall{};
    std::size_t n = 0;
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (!bands[k])
            continue;
        const Line line = lineThrough(p - from + 1, [&](long i) { return db(reading.frame(from + i)[k]); });
        const auto expected = [&](long q) { return db(fromDb(line.at(double(q - from))) + floor[k]); };
        if (expected(g + 1) < db(floor[k]) + cutStandsDb)
            continue;
        double under = 0.0;
        for (long q = g + 1; q <= g + after; ++q)
            under += (expected(q) - db(reading.frame(q)[k])) / double(after);
        shortfall[n++] = under;
    }
    if (n < 2 || medianOf(shortfall, n) < cutShortfallDb)
        return sounding;
    // The cut lies between the end of the last window wholly before it and the start of the
    // first wholly after it.
    return std::size_t(std::clamp((p * hop + half + (g + 1) * hop - half) / 2, 0L, long(sounding)));
}

// The decay that the bands carrying the tail show, from each band's top and the decay it
// shows (dB): the most over the bands whose top lies within 10 dB of the loudest band's. One
// band may stand more than 10 dB above all others, a slow low band that holds while the
// rest has fallen: it is judged with the bands within 10 dB of the next loudest, so that it
// does not leave out the bands that show the decay.
double carriedDecayDb(const std::array<double, 9>& top, const std::array<double, 9>& shown)
{
    const auto loudest = std::size_t(std::max_element(top.begin(), top.end()) - top.begin());
    double next = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (k != loudest)
            next = std::max(next, top[k]);
    const double reference = next < top[loudest] * fromDb(-10.0) ? next : top[loudest];
    double most = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (top[k] > 0.0 && top[k] >= reference * fromDb(-10.0))
            most = std::max(most, shown[k]);
    return most;
}

// How far the bounce falls, in the bands that carry it, from where its dry sound ends (the
// mean of the five frames about that sample) to `level`: where a short room falls before its
// tail shows, and where a slow tail has hardly begun to fall.
double fallFromDryEnd(const TailReading& reading, std::size_t tailFrom, const std::array<double, 9>& level)
{
    const auto& analyser = reading.analyser;
    const long hop = analyser.hop, centre = (long(tailFrom) + hop / 2) / hop;
    const auto atEnd = reading.meanOf(std::max(0L, centre - 2), centre + 2);
    std::array<double, 9> top{}, fell{};
    for (std::size_t k = 0; k < 9; ++k)
        if (analyser.binHi[k] - analyser.binLo[k] >= 4)
        {
            top[k] = atEnd[k];
            fell[k] = std::clamp(db(atEnd[k]) - db(level[k]), 0.0, 60.0);
        }
    return carriedDecayDb(top, fell);
}

// What the reading shows of the bounce's end: where it is cut or faded, its floor, and
// whether it ends on it.
// ShownDecay::diesAway, from the reading of the bounce.
bool diesAwayBeforeItsEnd(const TailReading& reading)
{
    const std::size_t n = reading.sounding;
    const auto window = std::size_t(std::max(0.01 * reading.rate, 1.0));
    if (double(reading.length - n) < 0.1 * reading.rate || n < 2 * window)
        return false;
    double peak = 0.0;
    for (const auto* channel : {&reading.bounce.left, &reading.bounce.right})
        for (std::size_t i = 0; i < n; ++i)
            peak = std::max(peak, double(std::abs((*channel)[i])));
    const double before = reading.power(n - 2 * window, n - window), last = reading.power(n - window, n);
    return 0.5 * (before + last) <= peak * peak * 1e-9 && last * 3.981 >= before;
}

ShownTail readTail(const TailReading& reading, double tailStarts, const TailReading* dry,
                   const std::array<double, 9>* reverbSeconds)
{
    ShownTail tail;
    const std::size_t sounding = reading.sounding;
    tail.end = sounding;
    if (sounding == 0)
        return tail;

    const double rate = reading.rate;
    const std::size_t stretch = std::min(sounding, samples(stretchSeconds, rate));
    const double trailing = reading.power(sounding - stretch, sounding);

    // A cut: going back from the end in 5 ms blocks, the last block 20 dB or more above the
    // trailing level is followed within 25 ms by one within 6 dB of it, and the level stays
    // down: no 10 ms after the drop rises 10 dB above the trailing level (a pink floor's own
    // 10 ms wander by up to 7 dB). The shortest reverb falls 5 dB in 25 ms; a dry sound that
    // stops so fast leaves no tail above the floor. A noisy or sparse tail dips that fast
    // between two loud blocks, but goes on sounding after the dip.
    const std::size_t block = reading.block;
    const std::size_t blocks = reading.blocks();
    const auto staysDown = [&](std::size_t drop) {
        for (std::size_t j = drop + 1; j-- > 0;)
        {
            const std::size_t from = sounding - (j + 1) * block;
            if (reading.power(from, std::min(sounding, from + 2 * block)) > trailing * fromDb(10.0))
                return false;
        }
        return true;
    };
    for (std::size_t j = 0; j < blocks; ++j)
    {
        if (!(reading.blockPower(j) > trailing * fromDb(20.0)))
            continue;
        for (std::size_t later = j; later-- > 0 && j - later <= 5;)
            if (reading.blockPower(later) <= trailing * fromDb(6.0))
            {
                if (staysDown(later))
                    tail.end = sounding - j * block;
                break;
            }
        break;
    }

    const auto tailFrom = std::size_t(std::clamp(tailStarts * rate, 0.0, double(sounding)));
    // Where the dry sound's end is not known, a fast drop onto a floor may be that end.
    if (tail.end == sounding && tailFrom > 0)
        tail.end = cutIntoFloor(reading, tailFrom);

    // A faded bounce is measured as if it ended where its fade begins: the stretch before
    // that shows the floor the tail had sunk into, if it had.
    std::size_t measured = sounding, measuredStretch = stretch;
    // A reverb the shortest decay rings within the match's 15 % (its response read at 1 kHz)
    // whose tail dies away by itself, 90 dB under its peak and on into digital silence, was
    // exported whole: a bend within 0.3 s of its dry sound's end is its own (a small network's
    // steepens once its input has passed), and the export without a fade that the advice
    // would ask for is the same. A longer reverb's tail is far higher there, and a fade on it
    // is told. Not on a word of 16 bits or fewer, whose rounding takes a fade's last
    // milliseconds to silence.
    std::size_t fade = fadeStarts(reading, tail.end, tailFrom, dry, reverbSeconds);
    const double reverbAtMain = reverbSeconds != nullptr ? (*reverbSeconds)[std::size_t(mainOctave)] : 0.0;
    const bool fineWord = !(reading.roundingPower > 0.0) ||
                          std::lround(1.0 - 0.5 * std::log2(12.0 * reading.roundingPower)) > 16;
    if (fade < tail.end && double(fade) < double(tailFrom) + soonAfterDrySeconds * rate &&
        reverbAtMain > 0.0 && reverbAtMain < shortestRingsWithin && fineWord && diesAwayBeforeItsEnd(reading))
        fade = tail.end;
    if (fade < tail.end)
    {
        tail.end = measured = fade;
        tail.faded = true;
        measuredStretch = std::min(fade, samples(stretchSeconds, rate));
    }

    // The frames that lie inside the stretch of `length` samples ending at `end`: the floor
    // is their mean raw energy.
    const auto& analyser = reading.analyser;
    const auto framesOf = [&](long first, long last) {
        std::vector<std::array<double, 9>> frames;
        for (long f = first; f <= last; ++f)
            frames.push_back(reading.frame(f));
        return frames;
    };
    const auto [first, last] = framesWithin(analyser, measured, measuredStretch);
    tail.floor = reading.meanOf(long(first), long(last));

    // Only an uncut bounce ends on its floor: after a cut the stretch holds what follows it.
    // The second before the stretch tells a floor from a slow tail.
    if (tail.end == measured)
    {
        const std::size_t half = std::size_t(analyser.fftSize / 2);
        const std::size_t hop = std::size_t(analyser.hop);
        const std::size_t earlier = samples(floorHistorySeconds, rate);
        const std::size_t start =
            measured > earlier + measuredStretch ? measured - earlier - measuredStretch : 0;
        const std::size_t from = (start + half + hop - 1) / hop;
        const Trend lastTrend = trendOf(framesOf(long(first), long(last)), first, analyser, rate),
                    beforeTrend = trendOf(framesOf(long(from), long(first) - 1), from, analyser, rate);
        tail.steady = endsOnFloor(lastTrend, beforeTrend, tail.faded);
        // A level that holds right after the dry sound, with too little tail before it to show
        // a fall onto it, is no floor where the bounce hardly fell onto it from the dry sound's
        // end, or where it lies close under the bounce's loudest: it is the top of a tail too
        // slow to fall measurably in 0.2 s (a tail of 6 s or more falls less than 5 dB in half
        // a second), which a longer export, or one without its fade, shows falling. A short
        // room falls onto its floor by more before its tail shows, and floors lie far deeper.
        if (tail.steady && double(long(first) - long((tailFrom + half + hop - 1) / hop)) * double(hop) <
                               settledHistorySeconds * rate)
            tail.steady = fallFromDryEnd(reading, tailFrom, tail.floor) >= slowTopFallDb &&
                          reading.power(measured - measuredStretch, measured) <
                              reading.loudestBlock() * fromDb(-slowTopUnderDb);
        // A floor hides a tail first in its highest octaves, where tails fall fastest: a fade
        // may begin once they lie on it while lower ones still fall. A low octave that holds
        // its level while a higher one still falls is a tail's beating, not a floor. What came
        // before the stretch is read in the tail alone, 0.3 s of it at least: a dry sound holds
        // its level too.
        const long tailFrame = long((tailFrom + half + hop - 1) / hop);
        const long tailBefore = std::max(long(from), tailFrame);
        if (tail.faded && !tail.steady && lastTrend.measured &&
            double(long(first) - tailBefore) * double(hop) >= settledHistorySeconds * rate)
        {
            // The second before already lies wholly in the tail where the dry sound ended earlier.
            const Trend inTail = tailBefore == long(from) ? beforeTrend
                                                          : trendOf(framesOf(tailBefore, long(first) - 1),
                                                                    std::size_t(tailBefore), analyser, rate);
            for (std::size_t k = 9; inTail.measured && k-- > 0;)
            {
                if (!lastTrend.sounds[k])
                    continue;
                if (!inTail.sounds[k] || falls(lastTrend.slope[k], lastTrend.slopeSpread[k]) ||
                    falls(inTail.slope[k], inTail.slopeSpread[k]))
                    break;
                tail.settled[k] = true;
            }
        }
    }

    // A tail faded out while it still fell had no floor before the fade: its fit follows it
    // up to the fade's start, under the level the fade leaves it at, in the octaves that had
    // not lain on their floor all along.
    if (tail.faded && !tail.steady)
    {
        const auto [lastFirst, lastLast] = framesWithin(analyser, sounding, stretch);
        const auto faded = reading.meanOf(long(lastFirst), long(lastLast));
        for (std::size_t k = 0; k < 9; ++k)
            if (!tail.settled[k])
                tail.floor[k] = faded[k];
    }
    return tail;
}
} // namespace

ShownTail shownTail(const Audio& bounce, const EnvelopeAnalyser& analyser, const StopHook& stop,
                    double tailStarts, const Audio* dry, const std::array<double, 9>* reverbSeconds)
{
    if (dry == nullptr)
        return readTail(TailReading(bounce, analyser, stop), tailStarts, nullptr, reverbSeconds);
    const TailReading dryReading(*dry, analyser, stop);
    return readTail(TailReading(bounce, analyser, stop), tailStarts, &dryReading, reverbSeconds);
}

std::array<double, 9> fitLines(const ShownTail& tail, const std::array<double, 9>& bandPeaks)
{
    std::array<double, 9> lines{};
    for (std::size_t k = 0; k < 9; ++k)
        lines[k] = std::max(bandPeaks[k] * deepestFit, tail.floor[k] * fromDb(floorMarginDb));
    return lines;
}

std::array<double, 9> floorUnderTail(const ShownTail& tail, const std::array<double, 9>& bandPeaks)
{
    std::array<double, 9> under{};
    const auto lines = fitLines(tail, bandPeaks);
    for (std::size_t k = 0; k < 9; ++k)
        if ((tail.steady || tail.settled[k]) && onFloor(lines[k], bandPeaks[k]))
            under[k] = tail.floor[k];
    return under;
}

std::array<double, 9> comparedLines(const ShownTail& tail, const std::array<double, 9>& bandPeaks)
{
    auto lines = fitLines(tail, bandPeaks);
    const auto under = floorUnderTail(tail, bandPeaks);
    for (std::size_t k = 0; k < 9; ++k)
        if (under[k] > 0.0)
            lines[k] = std::max(bandPeaks[k] * deepestFit, under[k]);
    return lines;
}

void setFloors(Target& t, const ShownTail& tail, const EnvelopeAnalyser& analyser, std::size_t length,
               double sampleRate)
{
    const auto wetPeaks = bandPeaks(t.wet), dryPeaks = bandPeaks(t.dry);
    t.floor = comparedLines(tail, wetPeaks);
    t.underTail = floorUnderTail(tail, wetPeaks);
    t.dryUnderTail = {};
    t.sourceFloor = {};

    // A noisy source (a recorded sound's own hiss) puts its floor into the dry clip, and so
    // into every candidate rendered from it, through the candidate's own reverb. Taken out of
    // the bounce alone, it would leave each candidate's tail flattened where the bounce's falls
    // on, and shorter decays would read closer. Where the dry clip carries a floor that a
    // reverb lifts near the bounce's (each under its band's peak), the bounce's, the dry clip's
    // and each candidate's floor are measured alike, over the clips' last 0.2 s, and each is
    // taken out of its own envelope. The bounce may show its floor further on: like is
    // compared with like, whatever of its tail that stretch still holds.
    const auto [first, last] = framesWithin(analyser, length, samples(stretchSeconds, sampleRate));
    t.floorFrames = {int(first), int(last) + 1};
    if (length == 0 || last >= std::size_t(std::min(t.wet.frames, t.dry.frames)))
        return;
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (!(t.underTail[k] > 0.0))
            continue;
        const double dry = floorLevel(t.dry.bands[k], t);
        if (!(dry >= dryPeaks[k] * sourceFloorReach * (t.underTail[k] / wetPeaks[k])))
            continue;
        t.sourceFloor[k] = true;
        t.underTail[k] = floorLevel(t.wet.bands[k], t);
        t.dryUnderTail[k] = dry;
    }
}

std::array<double, 9> bandPeaks(const Envelopes& e)
{
    std::array<double, 9> peaks{};
    for (std::size_t k = 0; k < 9; ++k)
        for (const double v : e.bands[k])
            peaks[k] = std::max(peaks[k], v);
    return peaks;
}

namespace
{
// Whether the bounce plays on at its last level for more than a second of its tail before
// `end`: its last 0.5 s no more than 3 dB quieter than the 0.5 s that ended 0.7 s earlier,
// both after the dry sound's end (tailFrom), and its last 1.2 s falling by less than
// holdsDbPerSecond along a line through their 0.1 s levels. A tail that has sunk into its
// floor does; a tail still falling, however slowly (3 dB/s for a 20 s reverb), or one cut in
// the lull that follows its first fall, does not. Nor does a bounce stopped sooner after its
// dry sound: set against the dry sound, a slow tail's level seems to hold, and exporting longer
// shows it.
bool playsOn(const TailReading& reading, std::size_t end, std::size_t tailFrom)
{
    const std::size_t half = samples(0.5, reading.rate), apart = samples(0.7, reading.rate);
    if (end < apart + half + tailFrom)
        return false;
    if (reading.power(end - apart - half, end - apart) > reading.power(end - half, end) * fromDb(3.0))
        return false;
    const std::size_t step = samples(0.1, reading.rate);
    const long n = long((apart + half) / step);
    const Line trend = lineThrough(n, [&](long i) {
        const std::size_t to = end - std::size_t(n - 1 - i) * step;
        return db(reading.power(to - step, to));
    });
    return trend.slope * 10.0 > -holdsDbPerSecond;
}

// The bounce's 1 kHz octave (the decay the reverb's DECAY sets), 5 ms block by block from
// sample `from` on: the mean power over both channels of each block, through two band-passes
// of an octave each, which ring for a millisecond or so, started 20 ms earlier so that they
// have settled.
class MainOctave
{
public:
    MainOctave(const TailReading& reading, std::size_t from) : reading(reading), at(from)
    {
        const double w0 = 2.0 * M_PI * double(octaveCentreHz(mainOctave)) / reading.rate;
        const double alpha = std::sin(w0) * std::sinh(0.5 * std::log(2.0) * w0 / std::sin(w0));
        b0 = alpha / (1.0 + alpha);
        a1 = -2.0 * std::cos(w0) / (1.0 + alpha);
        a2 = (1.0 - alpha) / (1.0 + alpha);
        const std::size_t settle = std::min(from, samples(0.02, reading.rate));
        filter(from - settle, from);
    }

    /** Whether another whole block lies before the bounce's end. */
    bool more() const { return at + reading.block <= reading.length; }

    /** The next block's power. */
    double next()
    {
        const double p = filter(at, at + reading.block) / double(2 * reading.block);
        at += reading.block;
        return p;
    }

private:
    // Filters samples [from, to) of both channels on from their state; their sum of squares.
    double filter(std::size_t from, std::size_t to)
    {
        double sum = 0.0;
        for (std::size_t c = 0; c < 2; ++c)
        {
            const auto& channel = c == 0 ? reading.bounce.left : reading.bounce.right;
            auto& s = state[c];
            for (std::size_t i = from; i < to; ++i)
            {
                double v = channel[i];
                for (std::size_t k = 0; k < 2; ++k)
                {
                    // One section: its last two inputs and outputs.
                    const double out = b0 * (v - s[4 * k + 1]) - a1 * s[4 * k + 2] - a2 * s[4 * k + 3];
                    s[4 * k + 1] = s[4 * k];
                    s[4 * k] = v;
                    s[4 * k + 3] = s[4 * k + 2];
                    s[4 * k + 2] = out;
                    v = out;
                }
                sum += v * v;
            }
        }
        return sum;
    }

    const TailReading& reading;
    std::size_t at;
    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
    std::array<std::array<double, 8>, 2> state{};
};

// Every whole 5 ms block of the bounce's 1 kHz octave (MainOctave) from sample `from` to its
// end: the readings of a short tail below all look at the same blocks, read once.
std::vector<double> mainOctaveLevels(const TailReading& reading, std::size_t from)
{
    std::vector<double> level;
    if (from + reading.block > reading.length)
        return level;
    MainOctave octave(reading, from);
    while (octave.more())
        level.push_back(octave.next());
    return level;
}

// How soon the bounce's tail is over after its dry sound, against the shortest decay the
// reverb sets. Both readings ask that within shortTailSeconds of the dry sound's end the 5 ms
// levels of its 1 kHz octave (the octave the reverb's DECAY sets: other octaves of a reverb it
// can match may ring far shorter) lie shortTailFallsDb under the loudest 5 ms after that end,
// or have fallen silent, and stay so for shortTailPlaysOnSeconds or more: the bounce plays on
// after its tail, and exporting it longer shows no more of it.
struct ShortTail
{
    /** It gets there falling, from shortTailApproachDb under its top or deeper: it died away,
        and no cut ended it. */
    bool diesAway = false;
    /** It falls there faster than a decay of 0.2 s does (shortFallDbPerSecond), whatever the
        shape of its fall: a room's tail bends and beats, and a reverb whose response ends
        early (a short room's, once under its own floor) drops from wherever it ends. Or it
        falls silent with its dry sound. */
    bool faster = false;
};

// Whether the bounce's 1 kHz octave (`level`, its blocks from the dry sound's end, tailFrom),
// falls from lateFromDb under its top onwards faster than the reverb's shortest decay can, and
// then plays on.
bool fallsLateFasterThanShortest(const TailReading& reading, const std::vector<double>& level,
                                 std::size_t tailFrom)
{
    const std::size_t block = reading.block;
    // The fall is looked for within lateSeconds; what follows only has to stay quiet.
    const std::size_t looked = std::min(level.size(), samples(lateSeconds, reading.rate) / block);
    const std::size_t topBlocks = std::min(looked, samples(shortTailSeconds, reading.rate) / block);
    if (topBlocks == 0)
        return false;
    const auto topAt =
        std::size_t(std::max_element(level.begin(), level.begin() + long(topBlocks)) - level.begin());
    const double top = level[topAt];
    if (!(top > 0.0))
        return false;
    std::size_t from = topAt;
    while (from < looked && level[from] > top * fromDb(-lateFromDb))
        ++from;
    // Up to lateToDb under the top, or to the block before a step down.
    std::size_t to = from;
    while (to + 1 < looked && level[to] > top * fromDb(-lateToDb) &&
           !(level[to + 1] < level[to] * fromDb(-lateCutStepDb)))
        ++to;
    if (to >= looked || to < from + 3 || level[to] > top * fromDb(-lateToDb))
        return false;
    // The bounce plays on after it, without a new sound.
    const std::size_t after = from * block + tailFrom + samples(shortTailPlaysOnSeconds, reading.rate);
    if (after > reading.length)
        return false;
    for (std::size_t j = to; j < level.size(); ++j)
        if (level[j] > top * fromDb(-lateNewSoundDb))
            return false;
    const Line fall =
        lineThrough(long(to - from + 1), [&](long i) { return db(level[from + std::size_t(i)]); });
    const double dbPerSecond = -fall.slope * reading.rate / double(block);
    return dbPerSecond >= lateDbPerSecond;
}

// Whether the bounce's 1 kHz octave, within noTailSeconds of its dry sound's end (tailFrom),
// has fallen onto the level it holds from then to the bounce's end, shortTailPlaysOnSeconds or
// more later: noTailFloorDb or more under where it was at that end, and no 5 ms block after
// lies more than noTailHoldsDb over that level's mean. It sinks into its floor with its dry
// sound, as a room far shorter than any the reverb sets does (a fall of 1,000 dB/s), and shows
// no tail of its own that any export could show more of. A tail still falling there, however
// fast, lies far over its floor at first.
constexpr double noTailFloorDb = 15.0;
constexpr double noTailHoldsDb = 8.0;
bool sinksWithItsDrySound(const TailReading& reading, const std::vector<double>& level, std::size_t tailFrom)
{
    const std::size_t block = reading.block, lead = samples(noTailSeconds, reading.rate) / block;
    if (lead == 0 ||
        tailFrom + (lead + 1) * block + samples(shortTailPlaysOnSeconds, reading.rate) > reading.length)
        return false;
    const double top = *std::max_element(level.begin(), level.begin() + long(lead));
    if (!(top > 0.0))
        return false;
    const auto after = level.begin() + long(lead);
    const double count = double(level.end() - after);
    double mean = 0.0;
    for (auto v = after; v != level.end(); ++v)
        mean += *v / count;
    if (mean > top * fromDb(-noTailFloorDb))
        return false;
    return std::all_of(after, level.end(), [&](double v) { return v <= mean * fromDb(noTailHoldsDb); });
}

// Whether the bounce's 1 kHz octave, after its dry sound's end (tailFrom), falls from its top
// (its loudest 5 ms within shortTailSeconds) into a level that holds to the bounce's end, within
// shortTailSeconds and shortTailApproachDb or more under that top, and falls all the way there
// faster than a decay of 0.2 s does: its 5 ms blocks drop by the median more than
// shortFallDbPerSecond allows, with no step of lateCutStepDb or more. A note let go at once
// through a room shorter than the reverb can be falls with its release into the bounce's floor
// before 40 dB and long before the late fall's 30 dB; a reverb it can match, however short,
// holds the tail up over that release at its own slower decay, and a tail cut onto a floor
// falls slowly and then steps.
bool fallsIntoItsFloorFasterThanShortest(const TailReading& reading, const std::vector<double>& level,
                                         std::size_t tailFrom)
{
    const std::size_t block = reading.block;
    const std::size_t within = samples(shortTailSeconds, reading.rate) / block,
                      playsOn = samples(shortTailPlaysOnSeconds, reading.rate) / block;
    if (within < 4 || tailFrom + (2 * within + playsOn) * block > reading.length)
        return false;
    const auto topAt =
        std::size_t(std::max_element(level.begin(), level.begin() + long(within)) - level.begin());
    const double top = level[topAt];
    const std::size_t floorFrom = topAt + within;
    if (!(top > 0.0) || floorFrom + playsOn > level.size())
        return false;
    double mean = 0.0;
    for (std::size_t j = floorFrom; j < level.size(); ++j)
        mean += level[j] / double(level.size() - floorFrom);
    if (!(mean > 0.0) || mean > top * fromDb(-shortTailApproachDb))
        return false;
    const double holds = mean * fromDb(noTailHoldsDb);
    std::size_t reached = topAt;
    while (reached < floorFrom && level[reached] > holds)
        ++reached;
    if (reached < topAt + 3 || reached >= floorFrom)
        return false;
    if (std::any_of(level.begin() + long(reached), level.end(), [&](double v) { return v > holds; }))
        return false;
    std::vector<double> drops;
    for (std::size_t j = topAt; j < reached; ++j)
    {
        const double drop = db(level[j]) - db(level[j + 1]);
        if (drop >= lateCutStepDb)
            return false;
        drops.push_back(drop);
    }
    std::nth_element(drops.begin(), drops.begin() + long(drops.size() / 2), drops.end());
    return drops[drops.size() / 2] * reading.rate / double(block) >= shortFallDbPerSecond;
}

ShortTail shortTail(const TailReading& reading, std::size_t tailFrom)
{
    ShortTail result;
    const std::vector<double> level = mainOctaveLevels(reading, tailFrom);
    result.faster = fallsLateFasterThanShortest(reading, level, tailFrom);
    if (sinksWithItsDrySound(reading, level, tailFrom) ||
        fallsIntoItsFloorFasterThanShortest(reading, level, tailFrom))
    {
        result.diesAway = result.faster = true;
        return result;
    }
    const std::size_t block = reading.block, length = reading.length;
    const std::size_t over = tailFrom + samples(shortTailSeconds, reading.rate);
    if (over + samples(shortTailPlaysOnSeconds, reading.rate) > length || tailFrom + block > over)
        return result;
    const std::size_t overBlock = (over - tailFrom) / block;
    const auto topAt =
        std::size_t(std::max_element(level.begin(), level.begin() + long(overBlock)) - level.begin());
    const double top = level[topAt];
    if (!(top > 0.0))
        return result;
    const double line = top * fromDb(-shortTailFallsDb);
    if (std::any_of(level.begin() + long(overBlock), level.end(), [&](double v) { return v > line; }))
        return result;
    std::size_t under = topAt;
    while (under < overBlock && level[under] > line)
        ++under;
    // A reverb bounce that falls silent with its dry sound has no tail at all.
    if (under * block <= samples(noTailSeconds, reading.rate))
    {
        result.diesAway = result.faster = true;
        return result;
    }
    // The last 5 ms above the line may hold a cut, part of it before and part after: what
    // the tail shows ends with the 5 ms before.
    if (under < topAt + 3)
        return result;
    const std::size_t last = under - 2;
    const double fallDb = db(top) - db(level[last]);
    result.diesAway = fallDb >= shortTailApproachDb;
    // A straight line through its 5 ms levels from the top to there.
    const Line fall =
        lineThrough(long(last - topAt + 1), [&](long i) { return db(level[topAt + std::size_t(i)]); });
    result.faster = result.faster || (fallDb >= shortFallLeastDb &&
                                      -fall.slope * reading.rate / double(block) >= shortFallDbPerSecond);
    return result;
}

// Whether the level a bounce ends on holds, after the dry sound's end (tailFrom): its last
// sinkSeconds lie no more than sinkHoldsDb under the sinkSeconds before them, as a floor's do;
// or they lie sinkBentDb or more over where the line through the tail's 50 ms levels before
// them (up to sinkBeforeSeconds of it, sinkLeastSeconds at least, from 0.1 s after the dry
// sound's end, past a reverb's early fall) would have them, as a tail's do that has just sunk
// into its floor. A tail still falling, stopped wherever it is, lies lower and on its line,
// however it beats (a tail of 6 s falls 3 dB there), unless it falls too slowly to tell.
constexpr double sinkSeconds = 0.3;
constexpr double sinkHoldsDb = 3.0;
constexpr double sinkBeforeSeconds = 0.6;
constexpr double sinkLeastSeconds = 0.3;
constexpr double sinkBentDb = 4.0;
bool lastLevelHolds(const TailReading& reading, std::size_t end, std::size_t tailFrom)
{
    const std::size_t stretch = samples(sinkSeconds, reading.rate);
    if (end < tailFrom + 2 * stretch)
        return false;
    if (reading.power(end - 2 * stretch, end - stretch) <=
        reading.power(end - stretch, end) * fromDb(sinkHoldsDb))
        return true;
    const std::size_t step = samples(0.05, reading.rate), lineFrom = tailFrom + samples(0.1, reading.rate);
    if (end < lineFrom + stretch + samples(sinkLeastSeconds, reading.rate))
        return false;
    const long n = long(std::min(samples(sinkBeforeSeconds, reading.rate), end - stretch - lineFrom) / step),
               m = long(stretch / step);
    const std::size_t from = end - stretch - std::size_t(n) * step;
    const auto level = [&](long i) {
        const std::size_t at = from + std::size_t(i) * step;
        return db(reading.power(at, at + step));
    };
    const Line line = lineThrough(n, level);
    double above = 0.0;
    for (long i = n; i < n + m; ++i)
        above += (level(i) - line.at(double(i))) / double(m);
    return above >= sinkBentDb;
}
} // namespace

namespace
{
double soundAboveSeconds(const Audio& dry, double underDb);

// Whether a bounce that ends on a level that holds (lastLevelHolds) shows letGoShownDb or more
// over it in every octave from 250 Hz to 4 kHz, from where its dry sound's notes are let go:
// the last 50 ms from which the dry bounce lies letGoUnderDb or more under its loudest 5 ms. A
// note let go over a long release rings over the tail's top, and where the dry sound is taken
// to end the tail lies far down that release, too far for the floor's rule; from where the
// notes are let go, an honest export over a deep floor shows its tail, 30 dB of it in every
// octave. That point lies a little into a release, so it reads less than from the release's
// start. `last` is the tail's last level per octave.
constexpr double letGoUnderDb = 25.0;
constexpr double letGoShownDb = 30.0;
constexpr std::size_t letGoLowest = 2, letGoHighest = 6; // 250 Hz and 4 kHz
bool showsEnoughFromLetGo(const TailReading& reading, const Audio& dry, const std::array<double, 9>& last,
                          std::size_t end, std::size_t tailFrom)
{
    if (!lastLevelHolds(reading, end, tailFrom))
        return false;
    const long hop = reading.analyser.hop;
    const long at = long(soundAboveSeconds(dry, letGoUnderDb) * reading.rate) / hop;
    const long span = long(samples(0.05, reading.rate)) / hop;
    if (at < 0 || span < 1 || (at + span) * hop >= long(end))
        return false;
    const auto letGo = reading.meanOf(at, at + span - 1);
    for (std::size_t k = letGoLowest; k <= letGoHighest; ++k)
        if (!(last[k] > 0.0) || !(letGo[k] >= last[k] * fromDb(letGoShownDb)))
            return false;
    return true;
}
} // namespace

ShownDecay shownDecay(const Audio& bounce, double tailStarts, const Audio* dry,
                      const std::array<double, 9>* reverbSeconds, const StopHook& stop)
{
    ShownDecay result;
    const double rate = bounce.sampleRate;
    const std::size_t n = std::min(bounce.left.size(), bounce.right.size());
    if (!(rate > 0.0) || n == 0)
        return result;
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const TailReading reading(bounce, analyser, stop);
    std::optional<TailReading> dryReading;
    if (dry != nullptr && dry->sampleRate == rate)
        dryReading.emplace(*dry, analyser, stop);
    const ShownTail tail = readTail(reading, tailStarts, dryReading ? &*dryReading : nullptr, reverbSeconds);
    result.faded = tail.faded;
    result.diesAway = diesAwayBeforeItsEnd(reading);

    // The tail: frames whose window lies wholly past the dry sound's end and wholly before
    // the bounce's, less the two frames each side that the averages below take in.
    constexpr long radius = 2;
    const long hop = analyser.hop, half = analyser.fftSize / 2;
    const long start = long(std::ceil(std::max(tailStarts, 0.0) * rate)) + half;
    const long from = (start + hop - 1) / hop + radius;
    const long to = (long(tail.end) - half) / hop - radius;
    // A fade that begins after the tail has sunk into its floor takes away nothing the floor
    // had not already hidden: the floor bounds what the tail shows, and the floor's rule holds.
    const auto tailFrom = std::size_t(std::clamp(tailStarts * rate, 0.0, double(n)));
    result.onFloor = tail.steady && (tail.faded || playsOn(reading, tail.end, tailFrom));
    const ShortTail tooSoon = shortTail(reading, tailFrom);
    result.tooShort = tooSoon.faster || tooSoon.diesAway;
    if (to < from)
        return result;

    // Each end of the tail is the mean over five frames of each one's five-frame mean (90 ms
    // in all, from raw band energies): a fast room still shows its top, and a tail's beating
    // counts for neither end.
    const long span = std::min<long>(2 * radius + 1, to - from + 1);
    const auto levels = [&](long first) {
        std::array<double, 9> sum{};
        for (long g = first - radius; g < first + span + radius; ++g)
        {
            // Frame g lies in as many of the five-frame means as the span's frames it is near.
            const long uses = std::min(g + radius, first + span - 1) - std::max(g - radius, first) + 1;
            const auto& energy = reading.frame(g);
            for (std::size_t k = 0; k < 9; ++k)
                sum[k] += double(uses) * energy[k] / double(span * (2 * radius + 1));
        }
        return sum;
    };
    const auto first = levels(from), last = levels(to + 1 - span);
    std::array<double, 9> top{}, shown{};
    for (std::size_t k = 0; k < 9; ++k)
    {
        // An octave of three bins or fewer (the lowest, at the usual rates) holds a few of
        // the room's modes, whose beating moves either end by several dB: it never decides.
        if (analyser.binHi[k] - analyser.binLo[k] < 4)
            continue;
        top[k] = first[k];
        shown[k] = std::clamp(db(top[k]) - db(last[k]), 0.0, 60.0);
    }
    result.db = carriedDecayDb(top, shown);
    // A level that holds only by the steadiness test may be a tail stopped while it still
    // falls, beating or bending too much over its last 0.2 s to show it: a longer export
    // shows it fall, and nothing about a floor would.
    result.sunk = tail.steady && result.db >= sunkTailDecayDb && lastLevelHolds(reading, tail.end, tailFrom);

    // An export rounded to 16 bits with triangular dither holds a floor three times the
    // rounding's own power: a floor within ditherFloorDb of that is the export's.
    if ((result.onFloor || result.sunk) && reading.roundingPower > 0.0)
    {
        const int bits = int(std::lround(1.0 - 0.5 * std::log2(12.0 * reading.roundingPower)));
        const std::size_t stretch = std::min(tail.end, samples(stretchSeconds, rate));
        if (bits <= 16 &&
            reading.power(tail.end - stretch, tail.end) <= reading.roundingPower * fromDb(ditherFloorDb))
            result.ditherBits = bits;
    }

    const double needed = result.onFloor ? floorTailDecayDb : tail.faded ? fadeTailDecayDb : cutTailDecayDb;
    result.enough = result.db >= needed || (dryReading && !tail.faded && tail.steady &&
                                            showsEnoughFromLetGo(reading, *dry, last, tail.end, tailFrom));
    // A tail that died away that soon, on its own, is short where the bounce shows too little
    // of it: the analysis's frames take in a tenth of a second and more, and see little of a
    // decay over by then. Where they see enough, only a fall faster than the reverb's own
    // shortest decay can be is too short: the shortest decay itself falls that far that soon.
    result.tooShort = tooSoon.faster || (tooSoon.diesAway && !result.enough);
    return result;
}

double shownDecayDb(const Audio& bounce, double tailStarts)
{
    return shownDecay(bounce, tailStarts).db;
}

bool showsEnoughTail(const Audio& bounce, double tailStarts)
{
    return shownDecay(bounce, tailStarts).enough;
}

namespace
{
// Seconds at which a dry bounce's sound ends: the end of the last 5 ms above `underDb` under the
// loudest 5 ms and 10 dB above the bounce's floor, or where the bounce is cut off while it still
// rings (see soundEndsSeconds). 0 for a silent bounce.
double soundAboveSeconds(const Audio& dry, double underDb)
{
    const double rate = dry.sampleRate;
    const std::size_t sounding = soundingLength(dry);
    if (!(rate > 0.0) || sounding == 0)
        return 0.0;
    const std::size_t block = samples(blockSeconds, rate);
    const std::size_t blocks = (sounding + block - 1) / block;
    std::vector<double> level(blocks);
    for (std::size_t j = 0; j < blocks; ++j)
        level[j] = power(dry, j * block, std::min(sounding, (j + 1) * block));
    const double loudest = *std::max_element(level.begin(), level.end());
    const std::size_t stretch = std::min(sounding, samples(stretchSeconds, rate));
    const double trailing = power(dry, sounding - stretch, sounding);
    // A sound still ringing where the bounce stops falls over its last half second; a floor
    // (a noisy source's hiss, an export's dither) holds its level there.
    const std::size_t recent = std::min(blocks, samples(dryRingSeconds, rate) / block);
    const Line trend =
        lineThrough(long(recent), [&](long i) { return db(level[blocks - recent + std::size_t(i)]); });
    const bool rings = recent >= 8 && trend.slope * double(recent) <= -dryRingFallsDb;
    const double floor = trailing <= loudest * fromDb(-30.0) && !rings ? trailing : 0.0;
    // A dry bounce cut off while its sound still rings (a region that ends without a fade)
    // has its sound end where it stops: the reverb bounce's tail begins there, at the reverb
    // of the cut, and what comes before it is the reverb of that ring.
    // The loudest of its last 20 ms: a resampled cut rings out over a few samples after it.
    const std::size_t lastFew = std::min<std::size_t>(blocks, 4);
    if (rings && *std::max_element(level.end() - std::ptrdiff_t(lastFew), level.end()) >
                     loudest * fromDb(-dryCutUnderDb))
        return double(sounding) / rate;
    const double line = std::max(loudest * fromDb(-underDb), floor * fromDb(10.0));
    for (std::size_t j = blocks; j-- > 0;)
        if (level[j] > line)
            return double(std::min(sounding, (j + 1) * block)) / rate;
    return 0.0;
}
} // namespace

double soundEndsSeconds(const Audio& dry)
{
    return soundAboveSeconds(dry, 50.0);
}

double drySoundRingsSeconds(const Audio& dry)
{
    return std::max(0.0, soundAboveSeconds(dry, 90.0) - soundEndsSeconds(dry));
}
} // namespace sorvan::match
