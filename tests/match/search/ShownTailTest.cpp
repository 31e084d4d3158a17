#include "match/search/ShownTail.h"

#include "match/search/ResponseDecay.h"

#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>

namespace sorvan::match
{
namespace
{
constexpr double rate = 8000.0;

// Two hits through a two-second hall, wet only, five seconds in all: the tail dies away
// (the engine writes digital silence once it has) well before the end.
const test::Stereo& hall()
{
    static const test::Stereo bounce = [] {
        Params p;
        p.type = Custom;
        p.decay = 2.0f;
        p.size = 0.7f;
        p.mix = 1.0f;
        const auto x = test::hitPhrase(rate, 5.0, 2);
        return test::render(p, test::Stereo{x, x}, rate);
    }();
    return bounce;
}

// The same hits through a room of 0.8 s, wet only, three seconds in all.
const test::Stereo& room()
{
    static const test::Stereo bounce = [] {
        Params p;
        p.type = Custom;
        p.decay = 0.8f;
        p.size = 0.3f;
        p.mix = 1.0f;
        const auto x = test::hitPhrase(rate, 3.0, 2);
        return test::render(p, test::Stereo{x, x}, rate);
    }();
    return bounce;
}

// Where the dry hits of the fixtures stop sounding.
constexpr double drySoundEnds = 0.95;

Audio audio(const test::Stereo& x)
{
    return {x.left, x.right, rate};
}

double db(double energy)
{
    return 10.0 * std::log10(energy);
}

TEST(ShownTail, TheFloorOfEachBandIsTheNoiseTheBounceEndsOn)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    for (const bool pink : {false, true})
        for (const float under : {40.0f, 70.0f})
        {
            const float rms = test::peakOf(hall()) * std::pow(10.0f, -under / 20.0f);
            const auto noise = test::floorNoise(hall().left.size(), rms, pink, 3);
            auto bounce = hall();
            test::addTo(bounce, noise);
            const ShownTail tail = shownTail(audio(bounce), analyser);
            EXPECT_EQ(tail.end, bounce.left.size()) << "a floor is no cut";
            // The noise alone, measured over the whole bounce.
            const Envelopes e = analyser.analyse(noise.left.data(), noise.right.data(), noise.left.size());
            // 0.2 s of noise, in bands of a dozen bins or fewer: a dB or two either way.
            for (std::size_t k = 0; k < 9; ++k)
            {
                if (analyser.binHi[k] <= analyser.binLo[k])
                    continue;
                double mean = 0.0;
                for (const double v : e.bands[k])
                    mean += v / double(e.frames);
                EXPECT_NEAR(db(tail.floor[k]), db(mean), 2.0)
                    << (pink ? "pink " : "white ") << under << " band " << k;
            }
        }
}

TEST(ShownTail, TheBounceEndsWhereItIsCutNotWhereItsTailDiesAway)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const auto cut = std::size_t((drySoundEnds + 0.4) * rate);
    const float peak = test::peakOf(hall());
    const struct
    {
        const char* what;
        bool cutShort;
        float floorUnder; // dB under the peak; 0 for none
        bool silenceFollows;
    } cases[] = {
        {"cut, digital silence after", true, 0.0f, true},
        {"cut, a floor 80 dB under after", true, 80.0f, true},
        {"cut, nothing after", true, 0.0f, false},
        {"died away into digital silence", false, 0.0f, true},
        {"died away into a floor 60 dB under", false, 60.0f, true},
    };
    for (const auto& c : cases)
    {
        auto bounce = hall();
        if (c.cutShort)
            test::cutAt(bounce, cut, c.silenceFollows);
        if (c.floorUnder > 0.0f)
            test::addTo(bounce, test::floorNoise(bounce.left.size(),
                                                 peak * std::pow(10.0f, -c.floorUnder / 20.0f), false, 5));
        const ShownTail tail = shownTail(audio(bounce), analyser, {}, drySoundEnds);
        EXPECT_FALSE(tail.faded) << c.what;
        if (c.cutShort)
            EXPECT_NEAR(double(tail.end), double(cut), 0.005 * rate) << c.what;
        else if (c.floorUnder > 0.0f)
            EXPECT_EQ(tail.end, bounce.left.size()) << c.what;
        else
        {
            // The engine falls silent far under the fit's lines, and nothing is lost.
            EXPECT_LT(tail.end, bounce.left.size()) << c.what;
            EXPECT_GT(double(tail.end), (drySoundEnds + 3.0) * rate) << c.what;
        }
    }
}

// A sparse or noisy tail sinking into its floor: a late reflection 25 dB over the floor, a
// dip to it, and one more reflection 15 dB over it 60 ms later. One loud 5 ms and a dip after
// it are no cut while the tail goes on sounding.
TEST(ShownTail, ATailThatDipsAndSoundsOnIsNotCut)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const float peak = test::peakOf(hall());
    const auto burst = test::noise(int(0.004 * rate), 9);
    for (const double at : {1.8, 2.5})
    {
        auto bounce = hall();
        const float floorRms = peak * std::pow(10.0f, -35.0f / 20.0f);
        test::addTo(bounce, test::floorNoise(bounce.left.size(), floorRms, false, 5));
        const auto floored = bounce;
        for (const auto& [when, overFloor] : {std::pair{at, 25.0f}, {at + 0.06, 15.0f}})
        {
            // A uniform noise's RMS is its amplitude over root 3.
            const float gain = floorRms * std::pow(10.0f, overFloor / 20.0f) * std::sqrt(3.0f);
            for (std::size_t i = 0; i < burst.size(); ++i)
            {
                bounce.left[std::size_t(when * rate) + i] += gain * burst[i];
                bounce.right[std::size_t(when * rate) + i] -= gain * burst[i];
            }
        }
        const ShownTail tail = shownTail(audio(bounce), analyser, {}, drySoundEnds);
        EXPECT_EQ(tail.end, bounce.left.size()) << "reflections at " << at << " s";
        EXPECT_TRUE(tail.steady) << "reflections at " << at << " s";
        EXPECT_NEAR(shownDecayDb(audio(bounce), drySoundEnds), shownDecayDb(audio(floored), drySoundEnds),
                    1.0)
            << "reflections at " << at << " s";
    }
}

// An editor's fade-out steepens every octave at once, as no reverb's decay does: the bounce
// is measured (and fitted) only up to where the fade begins, and refused when too little of
// the tail shows before it. Fades begin where a peak meter reads so far under the peak; the
// hall's tail starts about 15 dB under it. A short room's tail sinks deep within the fade,
// which shows only against where the bounce falls silent.
TEST(ShownTail, ATailEndsWhereItsFadeOutBegins)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const struct
    {
        const char* what;
        const test::Stereo& reverb;
        float fadeFrom; // dB under the peak
        double seconds;
        bool sCurve;
        float floorUnder; // dB under the peak; 0 for none
        bool enough;
    } cases[] = {
        {"faded from 20 dB under its peak over 0.5 s", hall(), 20.0f, 0.5, false, 0.0f, false},
        {"faded from 25 dB under over 0.2 s along an S-curve", hall(), 25.0f, 0.2, true, 0.0f, false},
        {"faded from 40 dB under over 0.5 s", hall(), 40.0f, 0.5, false, 0.0f, true},
        {"faded over a floor 60 dB under once it has sunk into it", hall(), 52.0f, 0.5, true, 60.0f, true},
        {"a room of 0.8 s faded from 25 dB under over 0.2 s", room(), 25.0f, 0.2, false, 0.0f, false},
    };
    for (const auto& c : cases)
    {
        auto bounce = c.reverb;
        const float peak = test::peakOf(bounce);
        if (c.floorUnder > 0.0f)
            test::addTo(bounce, test::floorNoise(bounce.left.size(),
                                                 peak * std::pow(10.0f, -c.floorUnder / 20.0f), false, 5));
        const auto at = test::meterReads(bounce, rate, std::size_t(drySoundEnds * rate), c.fadeFrom);
        ASSERT_LT(at + std::size_t(c.seconds * rate), bounce.left.size()) << c.what;
        test::fadeOut(bounce, at, std::size_t(c.seconds * rate), c.sCurve);
        const ShownTail tail = shownTail(audio(bounce), analyser, {}, drySoundEnds);
        EXPECT_TRUE(tail.faded) << c.what;
        EXPECT_GE(double(tail.end), double(at) - 0.1 * rate) << c.what;
        EXPECT_LE(double(tail.end), double(at) + 0.15 * rate) << c.what;
        // Over a floor the stretch before the fade is the floor the tail had sunk into.
        EXPECT_EQ(tail.steady, c.floorUnder > 0.0f) << c.what;
        const ShownDecay shown = shownDecay(audio(bounce), drySoundEnds);
        EXPECT_EQ(shown.enough, c.enough) << c.what << ": shows " << shown.db << " dB";
    }
}

// The fixtures' hits, four seconds in all, at the rate the floors bench renders at: short rooms'
// octaves carry more bins there than at 8 kHz, as they do in the bounces users export.
constexpr double fine = 16000.0;

test::Stereo phraseAtSixteenKilohertz(float decay, float size)
{
    Params p;
    p.type = Custom;
    p.decay = decay;
    p.size = size;
    p.mix = 1.0f;
    const auto x = test::hitPhrase(fine, 4.0, 2);
    return test::render(p, test::Stereo{x, x}, fine);
}

test::Stereo phraseAtSixteenKilohertz(const test::DelayNetwork& network)
{
    const auto x = test::hitPhrase(fine, 4.0, 2);
    return test::render(network, test::Stereo{x, x}, fine);
}

// A bowed note of pink noise at the fine rate, held from 0.1 s to 1.1 s, then let go: it falls
// 60 dB over releaseSeconds.
test::Stereo noteLetGo(double seconds, double releaseSeconds, std::uint32_t seed)
{
    auto note = test::floorNoise(std::size_t(seconds * fine), 0.2f, true, seed);
    for (std::size_t i = 0; i < note.left.size(); ++i)
    {
        const double t = double(i) / fine;
        const float gain = t < 0.1   ? 0.0f
                           : t < 1.1 ? 1.0f
                                     : float(std::pow(10.0, -3.0 * (t - 1.1) / releaseSeconds));
        note.left[i] *= gain;
        note.right[i] = note.left[i];
    }
    return note;
}

// White noise `under` dB under the bounce's peak, added to the whole bounce.
test::Stereo withFloorUnder(test::Stereo x, float under, std::uint32_t seed)
{
    test::addTo(
        x, test::floorNoise(x.left.size(), test::peakOf(x) * std::pow(10.0f, -under / 20.0f), false, seed));
    return x;
}

// Exports faded early in their tails, at 16 bits: a fade's last milliseconds round to
// silence before its own end, and the levels near that rounding are the rounding's. The fade
// is found where it begins, so that the bounce is told it fades out; counted as decay, it
// read as 50 to 60 dB of tail. A tail cut while it still falls runs on to its end and is no
// fade, at 16 bits too.
TEST(ShownTail, AFadeIntoASixteenBitExportsRoundingIsFoundWhereItBegins)
{
    const auto engineHall = phraseAtSixteenKilohertz(2.0f, 0.7f);
    const auto network = phraseAtSixteenKilohertz(test::DelayNetwork{0.8, 0.6, 2000.0, 0.0f});
    const auto sixteenBits = [](test::Stereo& b) {
        const float gain = std::pow(10.0f, -1.0f / 20.0f) / test::peakOf(b);
        for (auto* channel : {&b.left, &b.right})
            for (float& v : *channel)
                v = std::round(v * gain * 32768.0f) / 32768.0f;
    };
    const struct
    {
        const char* what;
        const test::Stereo& reverb;
        double after, seconds; // the fade: from this long after the dry sound, this long
        bool sCurve;
    } fades[] = {
        {"a hall faded 0.2 s into its tail over 1 s", engineHall, 0.2, 1.0, false},
        {"a hall faded 0.5 s into its tail over 1 s along an S-curve", engineHall, 0.5, 1.0, true},
        {"a delay network faded 0.2 s into its tail over 0.5 s", network, 0.2, 0.5, false},
        {"a delay network faded 0.2 s into its tail over 0.5 s along an S-curve", network, 0.2, 0.5, true},
    };
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    for (const auto& c : fades)
    {
        auto bounce = c.reverb;
        const auto at = std::size_t((drySoundEnds + c.after) * fine);
        test::fadeOut(bounce, at, std::size_t(c.seconds * fine), c.sCurve);
        sixteenBits(bounce);
        const Audio a{bounce.left, bounce.right, fine};
        const ShownTail tail = shownTail(a, analyser, {}, drySoundEnds);
        EXPECT_TRUE(tail.faded) << c.what;
        EXPECT_NEAR(double(tail.end) / fine, double(at) / fine, 0.08) << c.what;
        const ShownDecay shown = shownDecay(a, drySoundEnds);
        EXPECT_FALSE(shown.enough) << c.what << ": shows " << shown.db << " dB";
    }
    for (const double after : {0.3, 0.6})
    {
        auto bounce = network;
        test::cutAt(bounce, std::size_t((drySoundEnds + after) * fine), true);
        sixteenBits(bounce);
        EXPECT_FALSE(shownDecay({bounce.left, bounce.right, fine}, drySoundEnds).faded)
            << "a delay network cut " << after << " s into its tail";
    }
}

// A fade-out runs along a straight line, half a cosine or a straight line in dB (an
// exponential fade, 60 dB down at its end), 0.1 to 2 s long, from a few dB into the tail on.
// Whatever its course, it is read where it begins: never before the tail's line bends there
// (the tail would show less than it does), nor so late that its first part counts as decay.
TEST(ShownTail, AFadeIsReadWhereItBeginsWhateverItsCourse)
{
    const auto engineHall = phraseAtSixteenKilohertz(2.0f, 0.7f);
    const auto network = phraseAtSixteenKilohertz(test::DelayNetwork{1.5, 1.0, 2000.0, 0.0f});
    enum Course
    {
        straight,
        halfCosine,
        exponential
    };
    const struct
    {
        const char* what;
        const test::Stereo& reverb;
        Course course;
        double after, seconds; // the fade: from this long after the dry sound, this long
    } fades[] = {
        {"a hall faded exponentially 0.3 s into its tail over 0.5 s", engineHall, exponential, 0.3, 0.5},
        {"a hall faded exponentially 0.6 s into its tail over 1.5 s", engineHall, exponential, 0.6, 1.5},
        {"a network faded exponentially 0.2 s into its tail over 1 s", network, exponential, 0.2, 1.0},
        {"a network faded exponentially 0.5 s into its tail over 0.3 s", network, exponential, 0.5, 0.3},
        {"a network faded 0.3 s into its tail over 0.4 s", network, straight, 0.3, 0.4},
    };
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    for (const auto& c : fades)
    {
        auto bounce = c.reverb;
        const auto at = std::size_t((drySoundEnds + c.after) * fine), length = std::size_t(c.seconds * fine);
        if (c.course == exponential)
            test::fadeOutInDb(bounce, at, length, 60.0);
        else
            test::fadeOut(bounce, at, length, c.course == halfCosine);
        const ShownTail tail = shownTail({bounce.left, bounce.right, fine}, analyser, {}, drySoundEnds);
        EXPECT_TRUE(tail.faded) << c.what;
        EXPECT_GE(double(tail.end) / fine, double(at) / fine - 0.05) << c.what;
        EXPECT_LE(double(tail.end) / fine, double(at) / fine + 0.1) << c.what;
    }
}

// An organ's chord rings on through a hall in one partial a note, whose tail beats by several
// dB as it falls. Faded out along a straight line from 17 dB under its peak over 0.34 s, as
// an editor's fade-out does, the bounce runs down to silence while it still sounds, as no cut
// or decay does: that is a fade, however its tail beats before it, and the decay is read only
// up to where it begins. The beat once led both fits astray, and the fade was counted as decay.
TEST(ShownTail, ALinearFadeOverABeatingTailIsFound)
{
    const double held = 1.5;
    const auto organ = [&](double detuneHz) {
        std::vector<float> x(std::size_t(7.0 * fine), 0.0f);
        for (const double hz : {130.8, 164.8, 196.0})
            for (const double d : {0.0, detuneHz})
                for (std::size_t i = 0; i < std::size_t(held * fine); ++i)
                {
                    const double t = double(i) / fine;
                    const double g = std::min({1.0, t / 0.02, (held - t) / 0.05});
                    x[i] += float(0.1 * g * std::sin(2.0 * M_PI * (hz + d) * t + 1.0));
                }
        return test::Stereo{x, x};
    };
    const auto hall = [](float decay) {
        Params p;
        p.type = Custom;
        p.decay = decay;
        p.size = 0.7f;
        p.mix = 1.0f;
        return p;
    };
    const struct
    {
        const char* what;
        test::Stereo wet;
    } cases[] = {
        {"a chorused organ through a hall of 2 s", test::render(hall(2.0f), organ(1.0), fine)},
        {"an organ through a hall of 4 s", test::render(hall(4.0f), organ(0.0), fine)},
    };
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    for (const auto& c : cases)
    {
        auto bounce = c.wet;
        const auto at = test::meterReads(bounce, fine, std::size_t(held * fine), 17.0f);
        ASSERT_LT(at + std::size_t(0.34 * fine), bounce.left.size()) << c.what;
        test::fadeOut(bounce, at, std::size_t(0.34 * fine), false);
        const ShownTail tail = shownTail({bounce.left, bounce.right, fine}, analyser, {}, held);
        EXPECT_TRUE(tail.faded) << c.what;
        EXPECT_LE(double(tail.end) / fine, double(at) / fine + 0.1) << c.what << ": no fade counted as decay";
        const ShownDecay shown = shownDecay({bounce.left, bounce.right, fine}, held);
        EXPECT_TRUE(shown.faded) << c.what;
        EXPECT_FALSE(shown.enough) << c.what << ": shows " << shown.db << " dB";
    }
}

// A tail cut while it still stands 15 to 25 dB over the floor that follows (a strip-silence
// or a meter stop in a noisy chain) drops onto it at once, in every octave that stood clear
// of it: the bounce ends at the cut, shows its tail down to there only, and is no floor to
// advise on. Read as a tail sinking into its floor, it showed the floor's depth instead. The
// same tails left to sink into the same floors still end on them.
TEST(ShownTail, ATailCutOntoAFloorEndsAtTheCut)
{
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    const auto engineHall = phraseAtSixteenKilohertz(2.0f, 0.7f);
    const struct
    {
        const char* what;
        const test::Stereo& reverb;
        double after;     // the cut, this long after the dry sound
        float floorUnder; // dB under the peak
        bool pink;
    } cases[] = {
        {"a hall cut 0.5 s into its tail onto white noise 55 dB under", engineHall, 0.5, 55.0f, false},
        {"a hall cut 0.6 s into its tail onto pink noise 60 dB under", engineHall, 0.6, 60.0f, true},
    };
    for (const auto& c : cases)
    {
        const auto floor = test::floorNoise(
            c.reverb.left.size(), test::peakOf(c.reverb) * std::pow(10.0f, -c.floorUnder / 20.0f), c.pink, 7);
        auto sinking = c.reverb;
        test::addTo(sinking, floor);
        const Audio whole{sinking.left, sinking.right, fine};
        EXPECT_EQ(shownTail(whole, analyser, {}, drySoundEnds).end, sinking.left.size())
            << c.what << ", uncut";
        EXPECT_TRUE(shownDecay(whole, drySoundEnds).onFloor) << c.what << ", uncut";

        auto bounce = c.reverb;
        const auto cut = std::size_t((drySoundEnds + c.after) * fine);
        test::cutAt(bounce, cut, true);
        test::addTo(bounce, floor);
        const Audio a{bounce.left, bounce.right, fine};
        const ShownTail tail = shownTail(a, analyser, {}, drySoundEnds);
        EXPECT_NEAR(double(tail.end) / fine, double(cut) / fine, 0.03) << c.what;
        EXPECT_FALSE(tail.steady) << c.what;
        const ShownDecay shown = shownDecay(a, drySoundEnds);
        EXPECT_FALSE(shown.onFloor) << c.what;
        auto uncut = c.reverb;
        test::cutAt(uncut, cut, true);
        EXPECT_NEAR(shown.db, shownDecayDb({uncut.left, uncut.right, fine}, drySoundEnds), 3.0) << c.what;
    }
}

// Short rooms over a floor 50 dB under their peak, faded out where their tails sink into it
// or soon after: the course fit alone places the fade before any stretch of tail (a straight
// fade from any earlier start differs from it only by a level and a bend that the tail's own
// bend into its floor takes up), and the bounce would show no tail at all. The octaves that
// lie on the floor hold their level until the fade takes them down, and tell where it begins.
TEST(ShownTail, AFadeWhereAShortTailSinksIntoItsFloorIsReadWhereItBegins)
{
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    const test::Stereo reverbs[] = {
        phraseAtSixteenKilohertz(0.5f, 0.2f),
        phraseAtSixteenKilohertz(test::DelayNetwork{0.8, 0.6, 2000.0, 0.0f}),
        phraseAtSixteenKilohertz(test::DelayNetwork{0.5, 0.4, 2000.0, 0.0f}),
    };
    const struct
    {
        const char* what;
        int reverb;
        bool pink;
        double after, seconds; // the fade: this long after the tail sinks under the floor, this long
        bool inDb = false;     // straight in dB, 60 dB down at its end; straight in gain otherwise
    } cases[] = {
        {"a room of 0.5 s over pink noise, faded over 0.5 s from 0.1 s after", 0, true, 0.1, 0.5},
        {"a network of 0.8 s over white noise, faded over 0.3 s from where it sinks", 1, false, 0.0, 0.3},
        {"a network of 0.5 s over pink noise, faded over 0.3 s from 0.1 s after", 2, true, 0.1, 0.3},
        {"a room of 0.5 s over white noise, faded exponentially over 0.4 s from 0.1 s after", 0, false, 0.1,
         0.4, true},
        {"a network of 0.8 s over pink noise, faded exponentially over 1 s from where it sinks", 1, true, 0.0,
         1.0, true},
    };
    for (const auto& c : cases)
    {
        const auto& reverb = reverbs[c.reverb];
        const float rms = test::peakOf(reverb) * std::pow(10.0f, -50.0f / 20.0f);
        auto bounce = reverb;
        test::addTo(bounce, test::floorNoise(bounce.left.size(), rms, c.pink, 3));
        const auto at = test::sinksUnder(reverb, fine, std::size_t(drySoundEnds * fine), rms) +
                        std::size_t(c.after * fine);
        if (c.inDb)
            test::fadeOutInDb(bounce, at, std::size_t(c.seconds * fine), 60.0);
        else
            test::fadeOut(bounce, at, std::size_t(c.seconds * fine), false);
        const ShownTail tail = shownTail({bounce.left, bounce.right, fine}, analyser, {}, drySoundEnds);
        EXPECT_TRUE(tail.faded) << c.what;
        EXPECT_NEAR(double(tail.end) / fine, double(at) / fine, 0.08) << c.what;
    }
}

// A bounce exported 0.5 s after its tail sinks into its floor, its last 0.3 s faded out: the
// fade is found over the floor it fades, and the stretch before it is that floor, which the
// comparison takes out, however near the tail still lies above it.
TEST(ShownTail, AFadeAtTheEndOfAFloorIsReadOverThatFloor)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const float peak = test::peakOf(room());
    for (const auto& [under, pink] :
         {std::pair{55.0f, true}, {55.0f, false}, {60.0f, true}, {60.0f, false}, {65.0f, false}})
    {
        const float rms = peak * std::pow(10.0f, -under / 20.0f);
        auto bounce = room();
        test::addTo(bounce, test::floorNoise(bounce.left.size(), rms, pink, 3));
        const auto fadeFrom =
            test::sinksUnder(room(), rate, std::size_t(drySoundEnds * rate), rms) + std::size_t(0.2 * rate);
        test::fadeOut(bounce, fadeFrom, std::size_t(0.3 * rate), false);
        const ShownTail tail = shownTail(audio(bounce), analyser, {}, drySoundEnds);
        const auto what = std::string(pink ? "pink " : "white ") + std::to_string(int(under));
        EXPECT_TRUE(tail.faded) << what;
        EXPECT_TRUE(tail.steady) << what;
        EXPECT_NEAR(double(tail.end), double(fadeFrom), 0.1 * rate) << what;
    }
}

// A modulated tail beats by several dB over 0.2 s: cut while it still falls, it lies on the
// line its second before was on, and is no floor to take out of it.
TEST(ShownTail, ATailCutWhileItStillFallsIsNoFloorHoweverItBeats)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const auto x = test::hitPhrase(rate, 4.0, 2);
    for (const auto& [decay, depth, meterDb] :
         {std::tuple{2.5f, 1.0f, 26.0f}, {2.8f, 0.5f, 31.0f}, {3.0f, 1.0f, 31.0f}})
    {
        Params hall;
        hall.type = Custom;
        hall.decay = decay;
        hall.size = 0.8f;
        hall.mix = 1.0f;
        hall.mod = depth;
        hall.chorus = depth;
        auto bounce = test::render(hall, test::Stereo{x, x}, rate);
        test::cutAt(bounce, test::meterReads(bounce, rate, std::size_t(drySoundEnds * rate), meterDb), true);
        EXPECT_FALSE(shownTail(audio(bounce), analyser, {}, drySoundEnds).steady)
            << decay << " s, cut at " << meterDb << " dB under its peak";
    }
}

// The lowest octave holds two or three bins and a few modes of the room, and a bass note
// through a room whose lows die fast falls far there while the other octaves, which carry
// the tail, show 13 dB: cut there, the bounce shows too little.
TEST(ShownTail, ANarrowLowBandDoesNotDecideTheDecayShown)
{
    auto x = test::hitPhrase(rate, 4.0, 2);
    for (std::size_t i = 0; i < std::size_t(drySoundEnds * rate); ++i)
    {
        const double t = std::fmod(double(i) / rate, 0.5);
        if (t < 0.45)
            x[i] += float(0.3 * std::sin(2.0 * M_PI * 60.0 * double(i) / rate) * std::exp(-t / 0.15));
    }
    Params hall;
    hall.type = Custom;
    hall.decay = 2.0f;
    hall.size = 0.7f;
    hall.mix = 1.0f;
    hall.lows = 0.35f;
    hall.lowCrossoverHz = 100.0f;
    hall.lowCutOn = 0.0f;
    const auto clean = test::render(hall, test::Stereo{x, x}, rate);
    for (const float meterDb : {28.0f, 30.0f, 32.0f})
    {
        auto bounce = clean;
        test::cutAt(bounce, test::meterReads(bounce, rate, std::size_t(drySoundEnds * rate), meterDb), true);
        const ShownDecay shown = shownDecay(audio(bounce), drySoundEnds);
        EXPECT_FALSE(shown.enough) << "cut at " << meterDb << " dB under: shows " << shown.db << " dB";
    }
}

// A slow, loud low band holds while every other octave has fallen: stopped when a meter reads
// 48 dB under the peak, the low band shows about 16 dB and the others 20 to 50. One band
// that stands above the rest is judged with them, not alone.
TEST(ShownTail, ASlowLoudLowBandDoesNotHideTheDecayTheOthersShow)
{
    auto x = test::hitPhrase(rate, 2.5, 1);
    for (std::size_t i = 0; i < std::size_t(0.45 * rate); ++i)
        x[i] +=
            float(0.05 * std::sin(2.0 * M_PI * 58.0 * double(i) / rate) * std::exp(-double(i) / rate / 0.3));
    Params room;
    room.type = Custom;
    room.decay = 0.3f;
    room.size = 0.3f;
    room.mix = 1.0f;
    room.lows = 3.0f;
    room.lowCrossoverHz = 120.0f;
    room.lowCutOn = 0.0f;
    const auto clean = test::render(room, test::Stereo{x, x}, rate);
    const double noteEnds = 0.45;
    for (const auto& [meterDb, enough] : {std::pair{48.0f, true}, {36.0f, false}})
    {
        auto bounce = clean;
        test::cutAt(bounce, test::meterReads(bounce, rate, std::size_t(noteEnds * rate), meterDb), true);
        const ShownDecay shown = shownDecay(audio(bounce), noteEnds);
        EXPECT_EQ(shown.enough, enough)
            << "stopped at " << meterDb << " dB under: shows " << shown.db << " dB";
    }
}

TEST(ShownTail, ATailIsEnoughWhenItShowsHalfItsDecayOrSinksDeeplyIntoItsFloor)
{
    const float peak = test::peakOf(hall());
    const struct
    {
        const char* what;
        double endsAfter;   // seconds after the dry sound; 0 for the whole bounce
        float floorUnder;   // dB under the peak; 0 for none
        double least, most; // dB of decay shown
        bool enough;
    } cases[] = {
        {"died away into digital silence", 0.0, 0.0f, 55.0, 60.0, true},
        {"into a floor 60 dB under", 0.0, 60.0f, 35.0, 50.0, true},
        {"into a floor 40 dB under", 0.0, 40.0f, 16.0, 28.0, false},
        {"cut 1.5 s after", 1.5, 0.0f, 40.0, 60.0, true},
        {"cut 0.3 s after", 0.3, 0.0f, 0.0, 12.0, false},
        {"cut 0.3 s after, then a floor 80 dB under", 0.3, 80.0f, 0.0, 12.0, false},
        {"cut as the dry sound ends", 0.0001, 0.0f, 0.0, 0.0, false},
    };
    for (const auto& c : cases)
    {
        auto bounce = hall();
        if (c.endsAfter > 0.0)
            test::cutAt(bounce, std::size_t((drySoundEnds + c.endsAfter) * rate), c.floorUnder > 0.0f);
        if (c.floorUnder > 0.0f)
            test::addTo(bounce, test::floorNoise(bounce.left.size(),
                                                 peak * std::pow(10.0f, -c.floorUnder / 20.0f), true, 9));
        const double shown = shownDecayDb(audio(bounce), drySoundEnds);
        EXPECT_GE(shown, c.least) << c.what;
        EXPECT_LE(shown, c.most) << c.what;
        EXPECT_EQ(showsEnoughTail(audio(bounce), drySoundEnds), c.enough)
            << c.what << ": shows " << shown << " dB";
    }
}

// A floor holds its level in every band however much it wanders: pink noise's low octaves
// hold few frequencies and swing by several dB within 0.2 s. A tail still falls there, and
// a slow one also falls over the second before.
TEST(ShownTail, ABounceEndsOnItsFloorWhenEveryBandHoldsItsLevel)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const auto length = std::size_t(2.0 * rate);
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
        for (const bool pink : {false, true})
        {
            auto floor = test::floorNoise(length, 0.01f, pink, seed);
            EXPECT_TRUE(shownTail(audio(floor), analyser).steady)
                << (pink ? "pink" : "white") << " seed " << seed;
            // The same noise fading as a reverb of 1 s would, one of 3 s, which falls at the
            // 20 dB/s that a tail needs to show its fall within 0.2 s, or one of 5 s, which
            // falls only 2.4 dB over the last 0.2 s but as fast over the second before.
            for (const double t60 : {1.0, 3.0, 5.0})
            {
                auto tail = floor;
                for (std::size_t i = 0; i < length; ++i)
                {
                    const auto g = float(std::pow(10.0, -3.0 * double(i) / rate / t60));
                    tail.left[i] *= g;
                    tail.right[i] *= g;
                }
                EXPECT_FALSE(shownTail(audio(tail), analyser).steady)
                    << (pink ? "pink" : "white") << " seed " << seed << ", a tail of " << t60 << " s";
            }
        }

    // A room over a pink floor 75 dB under its peak, stopped a quarter, half or whole second
    // after its tail sinks under the floor: it ends on its floor each time, and the 40 dB of
    // its tail that it shows are enough, however soon after that it stops.
    Params room;
    room.type = Custom;
    room.decay = 0.6f;
    room.size = 0.3f;
    room.mix = 0.35f;
    const auto x = test::hitPhrase(rate, 2.5, 2);
    const auto clean = test::render(room, test::Stereo{x, x}, rate);
    const float rms = test::peakOf(clean) * std::pow(10.0f, -75.0f / 20.0f);
    const auto sinks = test::sinksUnder(clean, rate, std::size_t(drySoundEnds * rate), rms);
    for (const double after : {0.25, 0.5, 1.0})
        for (std::uint32_t seed = 1; seed <= 4; ++seed)
        {
            auto bounce = clean;
            test::addTo(bounce, test::floorNoise(bounce.left.size(), rms, true, seed));
            test::cutAt(bounce, sinks + std::size_t(after * rate), false);
            EXPECT_TRUE(shownTail(audio(bounce), analyser).steady)
                << after << " s into the floor, seed " << seed;
            EXPECT_TRUE(showsEnoughTail(audio(bounce), drySoundEnds))
                << after << " s into the floor, seed " << seed << ": shows "
                << shownDecayDb(audio(bounce), drySoundEnds) << " dB";
        }
}

TEST(ShownTail, TheDrySoundEndsAboveItsOwnFloor)
{
    const auto x = test::hitPhrase(rate, 3.0, 2);
    test::Stereo dry{x, x};
    EXPECT_NEAR(soundEndsSeconds(audio(dry)), drySoundEnds, 0.01);
    // A noisy source: its floor 40 dB under the peak does not stretch the sound (its last
    // notes' ends sink into the floor).
    test::addTo(dry, test::floorNoise(x.size(), test::peakOf(dry) * 0.01f, false, 4));
    EXPECT_NEAR(soundEndsSeconds(audio(dry)), drySoundEnds, 0.2);
    // A sound that plays to the end has no floor.
    const auto tone = test::sine(int(2.0 * rate), 440.0, rate, 0.5f);
    EXPECT_NEAR(soundEndsSeconds(audio(test::both(tone))), 2.0, 0.01);
    EXPECT_EQ(soundEndsSeconds(audio(test::both(std::vector<float>(100, 0.0f)))), 0.0);
}
// A hall's highest octave sinks into a white floor long before its low ones: a fade that
// begins then finds no floor over the stretch before it as a whole, but that octave lies on
// its floor, which is taken out of it as from a bounce that ends on its floor, or it would
// read as a tail that hardly falls. A fade while every octave still falls takes no floor out.
TEST(ShownTail, AFadeOnceTheHighestOctaveLiesOnAFloorTakesThatFloorOut)
{
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const auto underTail = [&](const test::Stereo& bounce, ShownTail& tail) {
        tail = shownTail(audio(bounce), analyser, {}, drySoundEnds);
        return floorUnderTail(
            tail, bandPeaks(analyser.analyse(bounce.left.data(), bounce.right.data(), bounce.left.size())));
    };
    std::size_t highest = 0;
    for (std::size_t k = 0; k < 9; ++k)
        if (analyser.binHi[k] > analyser.binLo[k])
            highest = k;

    for (const double after : {0.7, 0.8})
    {
        const float rms = test::peakOf(hall()) * std::pow(10.0f, -50.0f / 20.0f);
        const auto noise = test::floorNoise(hall().left.size(), rms, false, 3);
        auto bounce = hall();
        test::addTo(bounce, noise);
        const auto fadeFrom = std::size_t((drySoundEnds + after) * rate);
        test::fadeOut(bounce, fadeFrom, std::size_t(0.4 * rate), false);
        test::cutAt(bounce, fadeFrom + std::size_t(0.4 * rate), false);
        ShownTail tail;
        const auto under = underTail(bounce, tail);
        const auto what = "faded " + std::to_string(after) + " s after the dry sound";
        ASSERT_TRUE(tail.faded) << what;
        EXPECT_FALSE(tail.steady) << what;
        const Envelopes e = analyser.analyse(noise.left.data(), noise.right.data(), noise.left.size());
        double mean = 0.0;
        for (const double v : e.bands[highest])
            mean += v / double(e.frames);
        EXPECT_NEAR(db(under[highest]), db(mean), 2.0) << what;
        for (std::size_t k = 0; k < highest; ++k)
            EXPECT_EQ(under[k], 0.0) << what << ": octave " << k << " still falls";
    }

    auto bounce = hall();
    test::fadeOut(bounce, test::meterReads(bounce, rate, std::size_t(drySoundEnds * rate), 20.0f),
                  std::size_t(0.5 * rate), false);
    ShownTail tail;
    const auto under = underTail(bounce, tail);
    ASSERT_TRUE(tail.faded);
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_EQ(under[k], 0.0) << "no floor: octave " << k;
}

// A tail in noise whose level falls at `first` dB/s for `firstSeconds` after a burst of
// 0.5 s, then at `then` dB/s down into digital silence; 3 s at 16 kHz.
test::Stereo kinkedTail(double first, double firstSeconds, double then)
{
    const auto n = std::size_t(3.0 * fine);
    test::Stereo x{test::noise(int(n), 21, 0.5f), test::noise(int(n), 22, 0.5f)};
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = double(i) / fine - 0.5;
        const double fall = t <= 0.0           ? 0.0
                            : t < firstSeconds ? first * t
                                               : first * firstSeconds + then * (t - firstSeconds);
        const float gain = fall > 160.0 ? 0.0f : float(std::pow(10.0, -fall / 20.0));
        x.left[i] *= gain;
        x.right[i] *= gain;
    }
    return x;
}

// A tail that falls a little faster once the sound feeding it has gone (a reverb's diffusion
// settling after speech, a short network's build-up) bends once, in every octave alike, as an
// exponential fade does from its start; but such a fade steepens the tail by as much as the
// tail falls, or more, within the second or two an editor draws it over. A bend by a quarter
// of the tail's own fall, down into digital silence (a lossy encoder's end, a reverb that
// writes zeros), is the tail's own: read as a fade, the whole export was refused. A fade that
// steepens the same tail by half again is still found.
TEST(ShownTail, ATailThatSteepensALittleOnItsOwnIsNoFade)
{
    const double dryEnds = 0.5;
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    const auto steepening = kinkedTail(80.0, 0.25, 100.0);
    EXPECT_FALSE(shownTail({steepening.left, steepening.right, fine}, analyser, {}, dryEnds).faded);
    EXPECT_TRUE(shownDecay({steepening.left, steepening.right, fine}, dryEnds).enough);

    auto faded = kinkedTail(80.0, 2.5, 80.0);
    test::fadeOutInDb(faded, std::size_t((dryEnds + 0.25) * fine), std::size_t(0.5 * fine), 60.0);
    const ShownTail tail = shownTail({faded.left, faded.right, fine}, analyser, {}, dryEnds);
    EXPECT_TRUE(tail.faded);
    EXPECT_NEAR(double(tail.end) / fine, dryEnds + 0.25, 0.1);
}

// A dry sound that rings on under the point where it is taken to end (a tom, a piano's notes)
// carries its ring into the reverb bounce, whose tail then follows it, bends and all. A fade
// is drawn over the reverb bounce alone: a bend the dry ring shows too is no fade. The same
// bounce faded out is still read as faded. A dry bounce cut off while it still rings ends
// where it is cut, not where its ring passed 50 dB under its loudest.
TEST(ShownTail, ATailThatFollowsItsDrySoundsRingIsNoFade)
{
    auto x = test::tomPhrase(fine, 5.0, 3, 2.4);
    // Let go 2.4 s after it is struck, ringing 60 dB under: the ring falls 30 dB/s faster from
    // there, as a sampled drum's release does.
    for (std::size_t i = std::size_t(3.4 * fine); i < x.size(); ++i)
        x[i] *= float(std::pow(10.0, -30.0 * (double(i) / fine - 3.4) / 20.0));
    const test::Stereo dry{x, x};
    const auto wet = test::render(test::DelayNetwork{0.9, 0.7, 2000.0, 0.0f}, dry, fine);
    const Audio dryAudio{dry.left, dry.right, fine};
    const double dryEnds = soundEndsSeconds(dryAudio);
    EXPECT_GT(drySoundRingsSeconds(dryAudio), 0.5) << "the tom rings on under the dry sound's end";
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    EXPECT_FALSE(shownTail({wet.left, wet.right, fine}, analyser, {}, dryEnds, &dryAudio).faded);
    EXPECT_FALSE(shownDecay({wet.left, wet.right, fine}, dryEnds, &dryAudio).faded);

    auto faded = wet;
    const auto at = std::size_t((dryEnds + 0.3) * fine);
    test::fadeOut(faded, at, std::size_t(0.6 * fine), true);
    const ShownTail tail = shownTail({faded.left, faded.right, fine}, analyser, {}, dryEnds, &dryAudio);
    EXPECT_TRUE(tail.faded);
    EXPECT_LE(double(tail.end) / fine, double(at) / fine + 0.1) << "no fade counted as decay";

    auto cut = dry;
    const auto cutAt = std::size_t((dryEnds + 0.5) * fine);
    test::cutAt(cut, cutAt, true);
    EXPECT_NEAR(soundEndsSeconds({cut.left, cut.right, fine}), double(cutAt) / fine, 0.01);
    const auto hits = test::hitPhrase(fine, 3.0, 2);
    EXPECT_LT(drySoundRingsSeconds({hits, hits, fine}), 0.05) << "hits that stop short";
}

// A reverb that lags its input (a large room's first echoes, a pre-delay) is still fed for that
// long after the dry bounce ends: its tail falls as slowly as the dry sound's last notes did,
// then steepens to its own decay. The levels alone read that bend as an exponential fade, and
// the advice to export without it changes nothing. The reverb's own decay, read from the pair's
// response, tells them apart: past the bend the tail falls as that decay does. Faded out from
// the bend, the same bounce falls faster than it and is still read as faded.
TEST(ShownTail, ATailThatSteepensToItsReverbsOwnDecayOnceItsFeedEndsIsNoFade)
{
    // Notes let go over 1.7 s, the dry bounce cut while they still ring, then silence; the
    // reverb hears the cut bounce 0.2 s late.
    auto x = test::ringingPhrase(fine, 5.0, 4, 1.7);
    test::Stereo dry{x, x};
    test::cutAt(dry, std::size_t(2.6 * fine), true);
    const auto lag = std::size_t(0.2 * fine);
    test::Stereo late = dry;
    for (auto* channel : {&late.left, &late.right})
    {
        channel->insert(channel->begin(), lag, 0.0f);
        channel->resize(dry.left.size());
    }
    const auto wet = test::render(test::DelayNetwork{0.8, 0.7, 2000.0, 0.0f}, late, fine);
    const Audio dryAudio{dry.left, dry.right, fine}, wetAudio{wet.left, wet.right, fine};
    const double dryEnds = soundEndsSeconds(dryAudio);
    ASSERT_NEAR(dryEnds, 2.6, 0.02);
    const EnvelopeAnalyser analyser(fine, 0.01, 0.04);
    const ShownTail levelsAlone = shownTail(wetAudio, analyser, {}, dryEnds, &dryAudio);
    ASSERT_TRUE(levelsAlone.faded) << "the fixture shows no bend the levels take for a fade";

    const auto own = responseDecay(dryAudio, wetAudio).reverbDecay();
    ASSERT_GT(own[4], 0.0) << "the response reads 1 kHz";
    EXPECT_FALSE(shownTail(wetAudio, analyser, {}, dryEnds, &dryAudio, &own).faded);
    const ShownDecay shown = shownDecay(wetAudio, dryEnds, &dryAudio, &own);
    EXPECT_FALSE(shown.faded);
    EXPECT_TRUE(shown.enough);

    auto faded = wet;
    const auto bend = levelsAlone.end;
    test::fadeOutInDb(faded, bend, std::size_t(0.6 * fine), 40.0);
    const ShownTail tail = shownTail({faded.left, faded.right, fine}, analyser, {}, dryEnds, &dryAudio, &own);
    EXPECT_TRUE(tail.faded);
    EXPECT_NEAR(double(tail.end) / fine, double(bend) / fine, 0.1);
}

// A slow tail stopped a few seconds after its dry sound falls 3 to 6 dB a second: over its last
// stretches it seems to hold as a floor does, but it is no floor the tail sank into, and
// exporting it longer shows it fall. A tail that has sunk into a floor and plays on it is.
TEST(ShownTail, ASlowTailStoppedEarlyIsNoFloor)
{
    for (const float decay : {10.0f, 18.0f})
    {
        Params p;
        p.type = Custom;
        p.decay = decay;
        p.size = 0.8f;
        p.mix = 1.0f;
        p.lows = 1.0f;
        const auto x = test::hitPhrase(rate, 6.0, 2);
        auto stopped = test::render(p, test::Stereo{x, x}, rate);
        test::cutAt(stopped, std::size_t((drySoundEnds + 4.5) * rate), false);
        const ShownDecay shown = shownDecay(audio(stopped), drySoundEnds);
        EXPECT_FALSE(shown.onFloor || shown.sunk) << decay << " s stopped 4.5 s after its dry sound";
    }
    auto sunk = hall();
    test::addTo(sunk, test::floorNoise(sunk.left.size(), test::peakOf(sunk) * 0.001f, false, 3));
    EXPECT_TRUE(shownDecay(audio(sunk), drySoundEnds).onFloor) << "a hall playing on a floor 60 dB under";
}

// A reverb shorter than any the engine sets comes within (its 1 kHz decay more than 15 % under
// 0.3 s: a few tenths of a second at most) is over within 0.2 s of its dry sound at 1 kHz,
// falling into silence, or falls faster there than such a decay does, and the export plays on
// after it: no fade, cut or floor hides its decay, and exporting longer shows no more of it.
// It is told apart whatever the shape of its fall: a small room's computed response ends under
// its own floor, and drops from there into silence in one step, as a cut tail does, but it
// fell faster than the shortest decay before. The engine's own short rooms are no such reverb,
// whole or cut soon after their dry sound (a cut tail drops there from high up), though their
// lows and highs ring shorter than 0.3 s.
TEST(ShownTail, AReverbShorterThanTheShortestDecayIsToldApart)
{
    const auto cut = [](test::Stereo x, double after) {
        test::cutAt(x, std::size_t((drySoundEnds + after) * fine), true);
        return x;
    };
    const auto hits = test::hitPhrase(fine, 4.0, 2);
    const auto room = [&](const test::SmallRoom& r) {
        return test::render(r, test::Stereo{hits, hits}, fine);
    };
    const struct
    {
        const char* what;
        test::Stereo bounce;
        bool tooShort;
        bool readAsFaded = false;
    } cases[] = {
        // Over a floor it falls into that floor with its hits and never sinks 40 dB: it is
        // over within 20 ms of its dry sound, as no reverb's decay is.
        {"a room of 20 ms over a floor 70 dB under its peak", withFloorUnder(room({0.02, 60.0}), 70.0f, 9),
         true},
        {"the engine at 0.35 s over a floor 70 dB under its peak",
         withFloorUnder(phraseAtSixteenKilohertz(0.35f, 0.3f), 70.0f, 9), false},
        {"a delay network of 0.12 s", phraseAtSixteenKilohertz(test::DelayNetwork{0.12, 0.1, 2000.0, 0.0f}),
         true},
        // Its 1 kHz decay (0.29 s) steepens as it falls, and its top follows the hits: its fall
        // from 30 dB down is faster than the shortest decay's, but the shortest decay rings it
        // within the match's 15 %: it is no reverb to tell shorter than any setting. (Without
        // its response, which the pair check reads, its bend reads as a fade.)
        {"a delay network of 0.2 s, whole",
         phraseAtSixteenKilohertz(test::DelayNetwork{0.2, 0.15, 2000.0, 0.0f}), false, true},
        {"the engine at its shortest, 0.3 s", phraseAtSixteenKilohertz(0.3f, 0.1f), false},
        {"a room of 0.1 s whose response ends 30 dB down", room({0.1, 30.0}), true},
        {"a room of 0.1 s whose response ends 60 dB down", room({0.1, 60.0}), true},
        {"a room of 0.15 s, stopped 0.6 s after its dry sound", cut(room({0.15, 36.0}), 0.6), true},
        {"the engine at 0.35 s", phraseAtSixteenKilohertz(0.35f, 0.3f), false},
        {"the engine at 0.35 s cut 0.1 s after its dry sound",
         cut(phraseAtSixteenKilohertz(0.35f, 0.3f), 0.1), false},
        {"the engine at 0.5 s cut 0.1 s after its dry sound", cut(phraseAtSixteenKilohertz(0.5f, 0.3f), 0.1),
         false},
    };
    for (const auto& c : cases)
    {
        const ShownDecay shown = shownDecay({c.bounce.left, c.bounce.right, fine}, drySoundEnds);
        EXPECT_EQ(shown.tooShort, c.tooShort) << c.what << ": shows " << shown.db << " dB";
        if (c.tooShort)
            continue;
        EXPECT_EQ(shown.faded, c.readAsFaded) << c.what;
        if (!c.readAsFaded)
            EXPECT_EQ(shown.enough, std::string(c.what).find(" cut ") == std::string::npos) << c.what;
    }
}

// Notes let go over a second ring over the tail's top: where the dry sound is taken to end, 50 dB
// under its loudest, the tail lies far down their release and shows less over a floor than the
// floor's rule asks, however deep the floor. From where the notes are let go an honest export
// over a floor 76 dB down shows its tail; one over a floor 45 dB down does not.
TEST(ShownTail, AnHonestExportOfNotesLetGoSlowlyIsEnoughOverADeepFloor)
{
    // A bowed note held for a second, then let go over 1.2 s (60 dB).
    const auto dry = noteLetGo(5.0, 1.2, 3);
    const Audio dryAudio{dry.left, dry.right, fine};
    const double dryEnds = soundEndsSeconds(dryAudio);
    const auto clean = test::render(test::DelayNetwork{0.6, 0.4, 2000.0, 0.0f}, dry, fine);
    for (const float under : {76.0f, 45.0f})
    {
        const auto wet = withFloorUnder(clean, under, 4);
        const ShownDecay shown = shownDecay({wet.left, wet.right, fine}, dryEnds, &dryAudio);
        EXPECT_LT(shown.db, floorTailDecayDb) << under << " dB: the tail shown after the dry sound's end";
        EXPECT_EQ(shown.enough, under > 60.0f) << under << " dB: shows " << shown.db << " dB";
    }
}

// A bowed note let go at once (60 dB in 50 ms) through a room far shorter than the shortest
// decay falls with its release into a floor 40 dB under where it was let go: neither 40 dB
// under its top nor 30 dB into a late fall, it read as a tail stopped, and the export without
// the floor's cut told to export longer again. The shortest decay on the same note holds the
// tail up over that release; a longer one cut onto the floor steps down from where it fell
// slowly.
TEST(ShownTail, ANoteLetGoAtOnceThroughARoomShorterThanTheShortestIsToldSoOverAFloor)
{
    const auto note = noteLetGo(3.0, 0.05, 5);
    const Audio dry{note.left, note.right, fine};
    const double dryEnds = soundEndsSeconds(dry);
    const auto engine = [&](float decay) {
        Params p;
        p.type = Custom;
        p.decay = decay;
        p.size = 0.1f;
        p.mix = 1.0f;
        return test::render(p, note, fine);
    };
    const auto overFloor = [&](test::Stereo x, double cutAfter) {
        if (cutAfter > 0.0)
            test::cutAt(x, std::size_t((dryEnds + cutAfter) * fine), true);
        return withFloorUnder(std::move(x), 80.0f, 6);
    };
    const struct
    {
        const char* what;
        test::Stereo bounce;
        bool tooShort;
    } cases[] = {
        {"a room of 50 ms", overFloor(test::render(test::SmallRoom{0.05, 60.0}, note, fine), 0.0), true},
        {"the engine at its shortest, 0.3 s", overFloor(engine(0.3f), 0.0), false},
        {"the engine at 0.5 s cut 60 ms after its dry sound", overFloor(engine(0.5f), 0.06), false},
    };
    for (const auto& c : cases)
    {
        const ShownDecay shown = shownDecay({c.bounce.left, c.bounce.right, fine}, dryEnds, &dry);
        EXPECT_EQ(shown.tooShort, c.tooShort) << c.what << ": shows " << shown.db << " dB";
    }
}
} // namespace
} // namespace sorvan::match
