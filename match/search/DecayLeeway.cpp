#include "match/search/DecayLeeway.h"

#include "match/search/EnvelopeAnalyser.h"
#include "match/search/Match.h"
#include "match/search/SearchSpace.h"

#include <cmath>
#include <limits>

namespace sorvan::match
{
namespace
{
// What the comparison resolves: a band's RMS difference grown by 0.75 dB in quadrature (its
// mean square by 0.56 dB squared). A band whose difference grows less than this when its decay
// moves by 15 % either way is not pinned down by the bounce. Set on bounces drawn at random (the
// floors bench's corpus, its sources that ring on and its short reverbs): at this figure the
// octaves it finds unpinned on bounces read within their limit on every seed are about one in a
// hundred, while sources that ring on through short reverbs, read up to twice as long or half
// as short with the seed deciding, are found unpinned at 1 kHz.
constexpr double resolvedDb = 0.75;
} // namespace

std::array<float, 9> decayLeeway(const DecayProbe& probe)
{
    auto leeway = unmeasuredBands();
    if (!probe.measured)
        return leeway;
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (!probe.compared[k])
            continue;
        // A parabola through the band's mean square difference against the log of its decay:
        // its curvature says how fast the difference grows either side of its lowest point.
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, y0 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < probeScales.size(); ++i)
        {
            const double x = probe.moved[i][k];
            const double y = double(probe.bandDb[i][k]) * probe.bandDb[i][k] +
                             double(probe.tailDb[i][k]) * probe.tailDb[i][k];
            s0 += 1;
            s1 += x;
            s2 += x * x;
            s3 += x * x * x;
            s4 += x * x * x * x;
            y0 += y;
            y1 += x * y;
            y2 += x * x * y;
        }
        // Normal equations of y = a + b x + c x^2, solved for c by Cramer's rule.
        const double det = s0 * (s2 * s4 - s3 * s3) - s1 * (s1 * s4 - s3 * s2) + s2 * (s1 * s3 - s2 * s2);
        const double detC = s0 * (s2 * y2 - s3 * y1) - s1 * (s1 * y2 - s3 * y0) + s2 * (s1 * y1 - s2 * y0);
        const double c = std::abs(det) > 1e-18 ? detC / det : 0.0;
        leeway[k] =
            c > 0.0 ? float(std::expm1(resolvedDb / std::sqrt(c))) : std::numeric_limits<float>::infinity();
    }
    return leeway;
}

std::array<bool, 9> unreadBands(const Result& result)
{
    std::array<bool, 9> unread{};
    for (std::size_t k = 0; k < 9; ++k)
    {
        // A band not compared has no leeway (NaN): nothing was read there. After the search,
        // the reverb's response read from the bounces, where it could be read, says more than
        // the leeway does, and searches that agree say more than one search's leeway.
        const float leeway = result.decayLeeway[k];
        const bool loose =
            result.searches > 1 ? std::isnan(leeway) || result.disputed[k] : !(leeway <= readLeeway);
        unread[k] = !bandHeld(k, result.heldHz) || result.missed[k] ||
                    (!result.settled[k] && (loose || result.thin[k]));
    }
    return unread;
}

bool bandHeld(std::size_t k, double heldHz)
{
    return double(octaveCentreHz(int(k))) * std::sqrt(2.0) <= heldHz;
}

bool respondsShorterThanAnySetting(double responseSeconds)
{
    // The response reads a short room's T30 to about a per cent: one read shorter than the
    // shortest setting by more than the match allows is one no setting rings, and the user is
    // told rather than handed the nearest miss. Nearer, the shortest setting is the match.
    return responseSeconds > 0.0 && responseSeconds < shortestMatchedSeconds;
}

bool ringsShorterThanAnySetting(const Result& result)
{
    const auto band = mainDecayBand;
    if (respondsShorterThanAnySetting(result.responseSeconds[band]))
        return true;
    // A search that ends on the shortest decay may still have found it: one reverb rings that
    // long, and one a little shorter is matched there. Its bounce's own line must be shorter
    // than the match allows, and the render there must still fall slower than the bounce, or
    // the search stopped at the edge for some other reason (a tail too faint to read, a
    // floor) and its figures say nothing of the reverb being short.
    const double shown = result.shownSeconds[band];
    const bool onShortest = double(result.params.decay) <= shortestDecaySeconds * 1.001;
    // Under notes that ring on, the tail shows their ring and not the reverb's, and the
    // response stands clear enough only for a rough reading. Ringing notes only lengthen it,
    // but a room whose first reflections stand far over its tail reads many times too short:
    // it is trusted only where the search found nothing longer fits, and only well under the
    // shortest decay.
    constexpr double roughlyShorter = 0.8;
    const double rough = result.roughResponseSeconds[band];
    if (onShortest && rough > 0.0 && rough < roughlyShorter * shortestDecaySeconds)
        return true;
    // A band with no tail line has no shown seconds and no line ratio (0 for both).
    return result.probe.measured && onShortest && shown > 0.0 && shown < shortestMatchedSeconds &&
           result.probe.tailDb[probeMatched][band] > 0.0f;
}
} // namespace sorvan::match

