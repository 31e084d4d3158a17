// The corpus that decides the pair check's rules. From one seed it draws a few hundred
// bounces over every bench reverb (the project's own and Debian's LV2 ones) at two or more
// settings each, short rooms among them, and every way an export ends: whole and clean, over
// white or pink floors 50 to 80 dB under the peak (whole, or stopped soon after the tail sinks
// in), over a noisy source's own hiss, dithered to 16 or 24 bits and trimmed soon after the
// tail reaches the dither, faded out inside a floor, faded out while the tail still falls
// (straight, half-cosine or straight in dB, 0.1 to 2 s, from 3 to 40 dB into the tail), and
// cut 10 to 40 dB into the tail (then digital silence, a floor, or nothing). No case is
// chosen by hand. Each case's truth comes from the generator: where its fade, cut or floor
// begins, and per judged octave how many dB of tail it leaves above its floor or its end
// (from the clean render's octave bands and the floor it added). Every pair goes the user's
// way: WAV files, the drop boxes' loader, the panel's pair check; with --seeds N (3 by
// default; 0 checks only) each accepted case and each setting's clean bounce is searched with
// seeds 1..N, and its octaves' T30 errors are judged against the limit: the larger of 15 %
// and the clean bounce's largest error in that octave over the same seeds plus 5 points.
//
// After those cases, --new-cases N (160 by default; 0: the corpus as it was) more are drawn
// from a second stream of the same seed, so the cases above keep their ids and parameters:
// slow tails (4-20 s) stopped 0.5-6 s after the dry sound; sources that ring on after they
// are played (a piano-like phrase, a ringing tom) through any setting, whole, and with the dry
// bounce cut off while it still rings 40-60 dB down; whole clean exports as MP3 at 192 or 320
// kbit/s (Debian's lame, 44.1 kHz, read back by the drop boxes' reader); reverbs shorter than
// the engine's shortest decay; 16-bit exports rung out 1-4 s past where their tail reaches
// the dither. Every refusal's advice is followed (the case re-rendered as it says) and
// checked again: a refusal whose advice does not help is wrong advice.
//
// After those, --more-cases N (80 by default; 0: as before) more are drawn from a third stream
// of the same seed, so every case above keeps its id and parameters: played and sung phrases
// (a bowed string, a nylon or clean electric guitar, a choir, a sung vowel line; their notes
// let go over 0.08-1.2 s) through any setting, exported as users export them (whole as floats,
// stopped early, faded, over a floor, 16-bit or 24-bit dithered); whole clean exports encoded
// as AAC (.m4a, 192 or 256 kbit/s) or Ogg Vorbis (q6) by Debian's ffmpeg at 44.1 or 48 kHz and
// read back by the drop boxes' reader; short reverbs of several shapes (an exponential room, a
// fast build-up, a fall in 5 ms steps, a pre-delay), and responses with set decays per octave
// (dark, bright, a hall, a room), made as impulse responses (ShapedReverbs.h) and played on any
// sound, exported as above. Their truth is the response's own T30 per octave.
//
// After those, --faust-cases N (100 by default; 0: as before) more are drawn from a fourth
// stream of the same seed, so every case above keeps its id and parameters: Faust's reverbs
// (dattorro, greyhole, jpverb, satrev, jcrev from Debian's faust, compiled by the bench into
// small programs, FaustReverbs.h) on any sound, exported as users export them; whole clean
// exports of any sound encoded as MP3 V0 by Debian's lame at 44.1 kHz, over the MP3 settings
// and Faust's; and stereo played phrases (their two sides played apart) through any setting
// whose dry bounce is exported as one channel, their mid. Each Faust reverb's clean bounce of
// the hits at the bench's rate and at 44.1 kHz sets its cases' limits. The truth is each
// reverb's own T30 per octave, from its impulse response.
//
// Every seed's search is read as the panel reads it (usableResult, resultProblem,
// namedOctaves): refused after the search, or applied with the octaves it names. On each seed
// a user's way is followed: a refusal's advice (the check's or after the search) is followed
// by re-rendering the case as it says, checking it and matching it with the same seed, and
// again where that is refused too, up to three times; advice that is given again, or changes
// nothing, loops. A seed's class: applied within the limit; applied and off only where named;
// applied and off where not named; refused, and following the advice once gives a result
// within the limit where not named (or not); a reverb shorter than the engine's shortest decay
// refused, counted apart. Each case counts in its worst class over the seeds. The figures the
// match is held to follow the tables.
//
//   sorvan_match_floors corpus [--corpus-seed S] [--cases N] [--seeds N] [--jobs J]
//                              [--threads T] [--budget N] [--cached-only 1] [--tsv FILE]
//                              [--set own|foreign|all] [--ids I,J,...] [--search-refused 1]
//                              [--lines FILE] [--keep DIR] [--new-cases N] [--more-cases N]
//                              [--faust-cases N] [--kept-sources HEX] [--thin-hz HZ]
//   sorvan_match_floors named [--dir DIR] [--seeds N] [--jobs J] [--threads T] [--budget N]
//                             [--cached-only 1] [--tsv FILE] [--kept-sources HEX] [--thin-hz HZ]
//
// `named` reads a folder of bounces judged wrongly before the same way, seed by seed, and says
// per file and seed what the panel does with it; where the folder's README says what a file
// must get (a reverb whose 1 kHz decay is shorter than the engine's told so; nrev07's floor,
// dattorro's sax and greyhole's marimba refused after the search or read within where not
// named; sox03's piano with its notes cut never told to cut them again nor read off where not
// named), whether it gets that.
//
// A match is read as the panel's job makes it: one search, or where the response the check
// read leaves an octave open, several with seeds of their own drawn from the seed, each settled
// on that response and read together (match::agreedResult). Each search's figures are kept
// apart in corpus-searches/ beside the program, keyed by the dry and the reverb bounce as
// loaded, the budget, the search's own seed and a hash of the sources the search and the T30
// figures come from (regenerated by the build whenever one changes): a re-run searches only
// what it has not searched with the same code, and --cached-only 1 prints the tables from what
// is kept, searching nothing. The whole result is kept with the figures its decay leeway is
// read from, so a change to how that is read, to how searches are read together or to the
// panel's verdict after the search needs no search again. Such a change still changes the sources' hash:
// --kept-sources HEX reads the searches kept under another build's hash (the first word after
// "sources" in a kept file), for a change that leaves every search as it was; it searches
// nothing, as --cached-only 1. --ids searches only the listed cases;
// --search-refused 1 also searches those the check refuses, as if it had accepted them (how
// shallow tails read below its thresholds); --lines FILE writes, per accepted case and band,
// the tail line's fall and 60 dB time beside the clean bounce's over the same frames;
// --thin-hz HZ reads an octave as one the dry sound holds too little of under another spread
// than the panel's (match::thinBandwidthHz).
#include "bench/MatchCorpus.h"
#include "bench/MatchFloors.h"
#include "bench/MatchSourcesVersion.h"
#include "bench/PlayedSources.h"
#include "match/clips/AudioFiles.h"
#include "match/clips/MatchClip.h"
#include "match/panel/MatchPanel.h"
#include "match/search/Clips.h"
#include "match/search/Evolution.h"
#include "match/search/Match.h"
#include "match/search/ResponseDecay.h"
#include "match/search/ShownTail.h"
#include "match/search/TailDecay.h"
#include "tests/support/DecayAnalysis.h"
#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace sorvan::bench::corpus
{
namespace
{
using test::judgedOctaves;
using test::Stereo;
constexpr std::size_t octaves = judgedOctaves.size();
const double nan = std::numeric_limits<double>::quiet_NaN();
const char* const octaveNames[] = {"250 Hz", "1 kHz", "4 kHz"};

// The bounces' rate: the 4 kHz octave fits below it, as in the rest of the bench. MP3 exports
// are made at the rate they are made at in practice: an encoder low-passes a 16 kHz bounce
// to nothing.
constexpr double corpusRate = 16000.0;
constexpr double mp3Rate = 44100.0;
// Two hits, half a second apart: the dry sound ends 0.95 s in.
constexpr int hits = 2;
constexpr double drySoundEndsSeconds = (hits - 1) * 0.5 + 0.45;
// An octave is judged where the bounce shows 25 dB or more of its tail; an honest export
// showing 30 dB in every judged octave must be accepted.
constexpr double judgedSpanDb = 25.0;
constexpr double mustAcceptSpanDb = 30.0;

template <typename... Args> void append(std::string& s, const char* format, Args... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    s += buffer;
}

// Second settings of Debian's LV2 reverbs beside the bench's own choice of each: shorter
// rooms, longer halls.
const Lv2Reverb dragonflyHallShort{"Dragonfly hall 1 s",
                                   "dragonfly-reverb-lv2",
                                   "https://github.com/michaelwillis/dragonfly-reverb",
                                   {{"dry_level", 0.0f}, {"decay", 1.0f}, {"size", 16.0f}},
                                   {}};
const Lv2Reverb dragonflyRoomShort{"Dragonfly room small",
                                   "dragonfly-reverb-lv2",
                                   "urn:dragonfly:room",
                                   {{"dry_level", 0.0f}, {"decay", 0.2f}, {"size", 8.0f}},
                                   {}};
const Lv2Reverb dragonflyPlateShort{"Dragonfly plate 0.6 s",
                                    "dragonfly-reverb-lv2",
                                    "urn:dragonfly:plate",
                                    {{"dry_level", 0.0f}, {"decay", 0.6f}},
                                    {}};
const Lv2Reverb calfShort{"Calf reverb small",
                          "calf-plugins",
                          "http://calf.sourceforge.net/plugins/Reverb",
                          {{"dry", 0.0f}, {"amount", 1.0f}, {"decay_time", 0.5f}, {"room_size", 0.5f}},
                          {}};
const Lv2Reverb zamLarge{
    "ZamVerb room 3", "zam-plugins", "urn:zamaudio:ZamVerb", {{"wetdry", 100.0f}, {"room", 3.0f}}, {}};
const Lv2Reverb mVerbShort{"MVerb short",
                           "dpf-plugins-lv2",
                           "http://distrho.sf.net/plugins/MVerb",
                           {{"mix", 100.0f}, {"decay", 25.0f}, {"size", 40.0f}},
                           {}};
const Lv2Reverb zitaShort{"zita-rev1 1 s",
                          "guitarix-lv2",
                          "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo",
                          {{"DRY_WET_MIX", 1.0f}, {"LOW_RT60", 1.0f}, {"MID_RT60", 1.0f}},
                          {}};
const Lv2Reverb gverbLong{"gverb 2 s",
                          "swh-lv2",
                          "http://plugin.org.uk/swh-plugins/gverb",
                          {{"drylevel", -70.0f}, {"roomsize", 30.0f}, {"revtime", 2.0f}, {"taillevel", 0.0f}},
                          {}};
const Lv2Reverb swhPlateLong{"swh plate 8.5",
                             "swh-lv2",
                             "http://plugin.org.uk/swh-plugins/plate",
                             {{"wet", 1.0f}, {"time", 8.5f}},
                             {}};
const Lv2Reverb maFreeverbShort{
    "MaFreeverb short", "dpf-plugins-lv2", "http://distrho.sf.net/plugins/MaFreeverb", {{"fb1", 0.7f}}, {}};
const Lv2Reverb maGigaverbShort{"MaGigaverb 0.8 s",
                                "dpf-plugins-lv2",
                                "http://distrho.sf.net/plugins/MaGigaverb",
                                {{"dry", 0.0f}, {"revtime", 0.8f}, {"roomsize", 20.0f}},
                                {}};
const Lv2Reverb gxReverbShort{"guitarix reverb small",
                              "guitarix-lv2",
                              "http://guitarix.sourceforge.net/plugins/gx_reverb_stereo#_reverb_stereo",
                              {{"dry_wet", 100.0f}, {"roomsize", 0.2f}},
                              {}};

// Slow tails for exports stopped early, 4 to 20 s (T30), and reverbs that ring shorter than
// the engine's shortest decay (0.3 s).
const Lv2Reverb dragonflyHallLong{"Dragonfly hall 10 s",
                                  "dragonfly-reverb-lv2",
                                  "https://github.com/michaelwillis/dragonfly-reverb",
                                  {{"dry_level", 0.0f}, {"decay", 10.0f}, {"size", 40.0f}},
                                  {}};
const Lv2Reverb calfLong{"Calf reverb 8 s",
                         "calf-plugins",
                         "http://calf.sourceforge.net/plugins/Reverb",
                         {{"dry", 0.0f}, {"amount", 1.0f}, {"decay_time", 8.0f}, {"room_size", 1.0f}},
                         {}};
const Lv2Reverb gverbSlow{
    "gverb 12 s",
    "swh-lv2",
    "http://plugin.org.uk/swh-plugins/gverb",
    {{"drylevel", -70.0f}, {"roomsize", 60.0f}, {"revtime", 12.0f}, {"taillevel", 0.0f}},
    {}};
const Lv2Reverb zitaLong{"zita-rev1 8 s",
                         "guitarix-lv2",
                         "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo",
                         {{"DRY_WET_MIX", 1.0f}, {"LOW_RT60", 8.0f}, {"MID_RT60", 6.0f}},
                         {}};
const Lv2Reverb ambienceSmall{"mda Ambience 0.3",
                              "mda-lv2",
                              "http://drobilla.net/plugins/mda/Ambience",
                              {{"size", 0.3f}, {"hf_damp", 0.7f}, {"mix", 1.0f}, {"output", 0.5f}},
                              {}};
const Lv2Reverb ambienceTiny{"mda Ambience 0.15",
                             "mda-lv2",
                             "http://drobilla.net/plugins/mda/Ambience",
                             {{"size", 0.15f}, {"hf_damp", 0.3f}, {"mix", 1.0f}, {"output", 0.5f}},
                             {}};

struct Setting
{
    std::string name;
    Reverb reverb;
};

std::vector<Setting> settings(const std::string& set)
{
    std::vector<Setting> all;
    if (set != "foreign")
        all = {{"engine hall 2 s", engine(2.0f, 0.7f, 1.0f)},
               {"engine dark hall with dry", engine(3.0f, 0.8f, 0.5f, 0.3f)},
               {"engine room with dry", engine(0.6f, 0.3f, 0.35f)},
               {"engine wet room", engine(0.4f, 0.2f, 1.0f)},
               {"network 2/1 s", test::DelayNetwork{}},
               {"network 0.6/0.4 s with dry", test::DelayNetwork{0.6, 0.4, 2000.0, 0.5f}}};
    if (set != "own")
    {
        for (const auto* r : foreignReverbs())
            all.push_back({r->name, r});
        for (const auto* r : {&dragonflyHallShort, &dragonflyRoomShort, &dragonflyPlateShort, &calfShort,
                              &zamLarge, &mVerbShort, &zitaShort, &gverbLong, &swhPlateLong, &maFreeverbShort,
                              &maGigaverbShort, &gxReverbShort})
            all.push_back({r->name, r});
    }
    return all;
}

// The settings the new families add: slow tails, and reverbs shorter than the engine's
// shortest decay.
std::vector<Setting> slowSettings(const std::string& set)
{
    std::vector<Setting> all;
    if (set != "foreign")
        all = {{"engine hall 6 s", engine(6.0f, 0.8f, 1.0f)},
               {"engine hall 12 s", engine(12.0f, 0.9f, 1.0f)},
               {"engine dark hall 18 s", engine(18.0f, 1.0f, 1.0f, 0.5f)},
               {"network 8/5 s", test::DelayNetwork{8.0, 5.0, 2000.0, 0.0f}},
               {"network 16/10 s", test::DelayNetwork{16.0, 10.0, 2000.0, 0.0f}}};
    if (set != "own")
        for (const auto* r : {&dragonflyHallLong, &calfLong, &gverbSlow, &zitaLong})
            all.push_back({r->name, r});
    return all;
}

std::vector<Setting> shortSettings(const std::string& set)
{
    std::vector<Setting> all;
    if (set != "foreign")
        all = {{"network 0.12/0.1 s", test::DelayNetwork{0.12, 0.1, 2000.0, 0.0f}},
               {"network 0.2/0.15 s", test::DelayNetwork{0.2, 0.15, 2000.0, 0.0f}},
               {"network 0.06/0.05 s", test::DelayNetwork{0.06, 0.05, 2000.0, 0.0f}}};
    if (set != "own")
        for (const auto* r : {&ambienceSmall, &ambienceTiny})
            all.push_back({r->name, r});
    return all;
}

// The third stream's reverbs, made as impulse responses: short ones of several shapes (a
// plain exponential room, a fast build-up, a fall in 5 ms steps, a pre-delay), all with a
// 1 kHz T30 under the engine's shortest decay, and responses with set decays per octave
// (62.5 Hz to 16 kHz), dark, bright, a hall and a room.
const ShapedReverb roomShort{
    "shaped room 0.15 s", {0.2, 0.2, 0.18, 0.16, 0.15, 0.13, 0.11, 0.09, 0.08}, 0.0, 1.0, {}, 11};
const ShapedReverb roomQuarter{
    "shaped room 0.25 s", {0.32, 0.3, 0.28, 0.26, 0.24, 0.21, 0.18, 0.15, 0.12}, 0.0, 1.0, {}, 12};
const ShapedReverb buildUp{
    "shaped build-up 0.1 s", {0.12, 0.12, 0.11, 0.1, 0.1, 0.09, 0.08, 0.07, 0.06}, 0.0, 20.0, {}, 13};
const ShapedReverb steps{"shaped steps -18/-34/-76 dB", {}, 0.0, 0.5, {0.0, -18.0, -34.0, -76.0}, 14};
const ShapedReverb predelayed{
    "shaped pre-delay 40 ms, 0.2 s", {0.24, 0.23, 0.22, 0.21, 0.2, 0.18, 0.15, 0.12, 0.1}, 40.0, 1.0, {}, 15};
const ShapedReverb decaysDark{
    "decays dark 1.8/0.9/0.25/0.12", {1.8, 1.8, 1.8, 1.8, 1.8, 0.9, 0.25, 0.12, 0.12}, 0.0, 2.0, {}, 21};
const ShapedReverb decaysBright{
    "decays bright 0.9-1.6 s", {0.9, 0.9, 1.0, 1.1, 1.2, 1.4, 1.6, 1.5, 1.2}, 0.0, 2.0, {}, 22};
const ShapedReverb decaysHall{
    "decays hall 3.0-0.4 s", {3.0, 2.6, 2.2, 1.9, 1.6, 1.3, 0.9, 0.6, 0.4}, 10.0, 8.0, {}, 23};
const ShapedReverb decaysRoom{
    "decays room 0.7-0.25 s", {0.7, 0.6, 0.55, 0.5, 0.45, 0.4, 0.35, 0.3, 0.25}, 5.0, 3.0, {}, 24};

std::vector<Setting> shapedSettings(const std::string& set)
{
    std::vector<Setting> all;
    if (set != "foreign")
        for (const auto* r : {&roomShort, &roomQuarter, &buildUp, &steps, &predelayed})
            all.push_back({r->name, r});
    return all;
}

std::vector<Setting> decaySettings(const std::string& set)
{
    std::vector<Setting> all;
    if (set != "foreign")
        for (const auto* r : {&decaysDark, &decaysBright, &decaysHall, &decaysRoom})
            all.push_back({r->name, r});
    return all;
}

// The fourth stream's reverbs: Faust's library at two settings each where it has settings (a
// straight decay, a slowly bending one, a modulated one), its two fixed ones as they are.
// Mono-input reverbs play the mid of the two channels; of four outputs the first and third
// are kept, a stereo pair.
const FaustReverb dattorroLong{"Faust dattorro 2.1 s",
                               "re.dattorro_rev(0, 0.9995, 0.75, 0.625, 0.7, 0.7, 0.5, 0.3)"};
const FaustReverb dattorroShort{"Faust dattorro 1 s",
                                "re.dattorro_rev(0, 0.9995, 0.75, 0.625, 0.35, 0.7, 0.5, 0.5)"};
const FaustReverb greyholeLong{"Faust greyhole 9 s", "re.greyhole(2.0, 0.3, 1.5, 0.707, 0.2, 0.1, 0.5)"};
const FaustReverb greyholeShort{"Faust greyhole 4 s", "re.greyhole(0.2, 0.5, 1.0, 0.707, 0.1, 0.1, 0.5)"};
const FaustReverb jpverbHall{"Faust jpverb 3.4 s",
                             "re.jpverb(2.0, 0.3, 1.0, 0.707, 0.1, 2.0, 1.0, 1.0, 1.0, 500, 2000)"};
const FaustReverb jpverbDark{"Faust jpverb dark 5 s",
                             "re.jpverb(4.0, 0.6, 2.0, 0.707, 0.3, 1.0, 1.0, 0.8, 0.4, 400, 3000)"};
const FaustReverb satrev{"Faust satrev", "re.satrev"};
const FaustReverb jcrev{"Faust jcrev", "re.jcrev : _, !, _, !"};

// Slow ones get the slow tails' lengths.
std::vector<Setting> faustSettings(const std::string& set)
{
    std::vector<Setting> all;
    if (set != "own")
        for (const auto* r : {&dattorroLong, &dattorroShort, &greyholeLong, &greyholeShort, &jpverbHall,
                              &jpverbDark, &satrev, &jcrev})
            all.push_back({r->name, r});
    return all;
}

bool slowFaust(const std::string& name)
{
    return name == greyholeLong.name;
}

// The set decays AAC and Vorbis exports are drawn over, beside the MP3 settings.
bool codecSetting(const std::string& name)
{
    return name == decaysDark.name || name == decaysBright.name;
}

// The settings MP3 exports are drawn over: a few of every kind, since each needs its clean
// WAV bounce at the MP3's rate searched too.
bool mp3Setting(const std::string& name)
{
    for (const char* n :
         {"engine hall 2 s", "engine room with dry", "network 2/1 s", "Dragonfly hall", "zita-rev1", "gverb"})
        if (name == n)
            return true;
    return false;
}

// One setting's material, whatever the case: the dry phrase and its clean bounce at the
// bench's rate, long enough for the tail to reach a 24-bit export's dither; where the dry
// sound ends (the tail the truth is measured on starts there); the length a whole export of
// it runs; the reverb's own T30 per judged octave.
struct Source
{
    bool ok = false;
    double rate = corpusRate;
    Stereo dry, clean;
    std::size_t dryEnds = 0;
    std::size_t whole = 0;
    std::array<double, octaves> t30{};
};

double longestT30(const std::array<double, octaves>& t30)
{
    double longest = 0.3;
    for (const double t : t30)
        longest = std::max(longest, t);
    return longest;
}

// The phrase's length: its tail falls some 150 dB, past a 24-bit dither, within it.
double sourceSeconds(double t30, double longest)
{
    return std::clamp(drySoundEndsSeconds + 2.6 * t30 + 1.0, 3.0, longest);
}

// How long the material of a setting may run: a slow tail's whole export is capped, so that
// a 20 s tail shows some 45 dB of its decay and its search stays affordable.
struct Lengths
{
    double source = 14.0, whole = 9.0, response = 8.0;
};
constexpr Lengths slowLengths{17.0, 16.0, 30.0};

// Reverbs the bench does not render itself, Debian's LV2 builds and Faust's compiled programs,
// play at lv2Rate.
bool hosted(const Reverb& r)
{
    return std::holds_alternative<const Lv2Reverb*>(r) || std::holds_alternative<const FaustReverb*>(r);
}

// The input through a hosted reverb, wet alone or as bounced (a Faust program has no dry
// share); renders kept in `renders`, a Faust program's beside it.
std::optional<Stereo> renderHosted(const Reverb& r, bool asBounced, const Stereo& input,
                                   const juce::File& renders)
{
    if (const auto* const* faust = std::get_if<const FaustReverb*>(&r))
        return render(**faust, input, renders.getSiblingFile("faust-renders"));
    return render(*std::get<const Lv2Reverb*>(r), asBounced, input, renders);
}

Source prepare(const Setting& s, const juce::File& renders, const Lengths& lengths = {})
{
    Source out;
    const double rate = corpusRate;
    out.dryEnds = std::size_t(drySoundEndsSeconds * rate);
    if (hosted(s.reverb))
    {
        const auto pulse = test::impulse(int(lv2Rate * lengths.response));
        const auto response = renderHosted(s.reverb, false, Stereo{pulse, pulse}, renders);
        if (!response)
            return out;
        for (std::size_t k = 0; k < octaves; ++k)
            out.t30[k] = test::octaveT30(*response, judgedOctaves[k], lv2Rate);
        const auto x = test::hitPhrase(lv2Rate, sourceSeconds(longestT30(out.t30), lengths.source), hits);
        const Stereo dry{x, x};
        const auto wet = renderHosted(s.reverb, true, dry, renders);
        if (!wet)
            return out;
        out.dry = resampled(dry, lv2Rate, rate);
        out.clean = resampled(*wet, lv2Rate, rate);
    }
    else
    {
        const auto response = impulseResponseOf(s.reverb, rate, responseSeconds(s.reverb));
        for (std::size_t k = 0; k < octaves; ++k)
            out.t30[k] = test::octaveT30(response, judgedOctaves[k], rate);
        const auto x = test::hitPhrase(rate, sourceSeconds(longestT30(out.t30), lengths.source), hits);
        out.dry = Stereo{x, x};
        out.clean = renderThrough(s.reverb, out.dry, rate);
    }
    const double wholeSeconds =
        std::clamp(drySoundEndsSeconds + 2.0 * longestT30(out.t30) + 0.5, 2.5, lengths.whole);
    out.whole = std::min(out.clean.left.size(), std::size_t(wholeSeconds * rate));
    out.ok = true;
    return out;
}

enum class Family
{
    clean,
    floor,
    noisySource,
    dither,
    floorFade,
    fade,
    cut,
    // Drawn from a second stream: what users bring that the families above did not hold.
    cleanMp3Rate, // the whole clean WAV bounce at the MP3's rate, whose errors set the MP3s' limit
    cleanSlow,    // a slow tail's whole clean export, capped in length
    cleanShort,   // a short reverb's whole clean export
    slowStop,     // a slow tail's clean export, stopped while it still falls
    ringing,      // a source that rings on after it is played, through any setting
    dryCut,       // the same, its dry bounce cut off while it still rings
    mp3,          // a whole clean export, both bounces encoded as MP3
    shortReverb,  // a reverb shorter than the engine's shortest decay
    ditherFloor,  // a 16-bit export rung out past where its tail reaches the dither
    // Drawn from a third stream. These name the tables' rows only: each case is made as one
    // of the families above (a clean export, one stopped early, faded, over a floor or
    // dithered), which says how its bounce ends and what advice fits it.
    cleanShapes,    // a shaped short reverb's whole clean export of the hits
    cleanDecays,    // a response with set decays: its whole clean export of the hits
    cleanCodecRate, // the whole clean WAV at the rate an AAC or Vorbis export is made at
    strings,        // a bowed string phrase through any setting, exported as users do
    guitar,         // a nylon or clean electric guitar phrase
    choir,          // a choir's chords
    vowel,          // a sung vowel line
    aac,            // a whole clean export, both bounces encoded as AAC in .m4a
    vorbis,         // the same as Ogg Vorbis
    shortShape,     // a shaped reverb shorter than the engine's shortest decay
    setDecays,      // a response with set decays per octave
    // Drawn from a fourth stream, rows as the third's.
    cleanFaust, // a Faust reverb's whole clean export of the hits, at the bench's rate or 44.1 kHz
    faust,      // a Faust reverb on any sound, exported as users export
    mp3V0,      // a whole clean export of any sound, both bounces encoded as MP3 V0
    monoDry     // a stereo played phrase through any setting, its dry bounce exported mono
};
constexpr std::array<Family, 31> families{Family::clean,
                                          Family::floor,
                                          Family::noisySource,
                                          Family::dither,
                                          Family::floorFade,
                                          Family::fade,
                                          Family::cut,
                                          Family::cleanMp3Rate,
                                          Family::cleanSlow,
                                          Family::cleanShort,
                                          Family::slowStop,
                                          Family::ringing,
                                          Family::dryCut,
                                          Family::mp3,
                                          Family::shortReverb,
                                          Family::ditherFloor,
                                          Family::cleanShapes,
                                          Family::cleanDecays,
                                          Family::cleanCodecRate,
                                          Family::strings,
                                          Family::guitar,
                                          Family::choir,
                                          Family::vowel,
                                          Family::aac,
                                          Family::vorbis,
                                          Family::shortShape,
                                          Family::setDecays,
                                          Family::cleanFaust,
                                          Family::faust,
                                          Family::mp3V0,
                                          Family::monoDry};

const char* familyName(Family f)
{
    switch (f)
    {
    case Family::clean:
        return "clean";
    case Family::floor:
        return "floor";
    case Family::noisySource:
        return "noisy source";
    case Family::dither:
        return "dither trim";
    case Family::floorFade:
        return "fade in floor";
    case Family::fade:
        return "fade";
    case Family::cut:
        return "cut";
    case Family::cleanMp3Rate:
        return "clean 44.1k";
    case Family::cleanSlow:
        return "clean slow";
    case Family::cleanShort:
        return "clean short";
    case Family::slowStop:
        return "slow stopped";
    case Family::ringing:
        return "ringing";
    case Family::dryCut:
        return "dry cut";
    case Family::mp3:
        return "mp3";
    case Family::shortReverb:
        return "short reverb";
    case Family::ditherFloor:
        return "dither floor";
    case Family::cleanShapes:
        return "clean shapes";
    case Family::cleanDecays:
        return "clean decays";
    case Family::cleanCodecRate:
        return "clean 44.1/48k";
    case Family::strings:
        return "strings";
    case Family::guitar:
        return "guitar";
    case Family::choir:
        return "choir";
    case Family::vowel:
        return "vowel";
    case Family::aac:
        return "aac";
    case Family::vorbis:
        return "vorbis";
    case Family::shortShape:
        return "short shape";
    case Family::setDecays:
        return "set decays";
    case Family::cleanFaust:
        return "clean faust";
    case Family::faust:
        return "faust";
    case Family::mp3V0:
        return "mp3 V0";
    case Family::monoDry:
        return "mono dry";
    }
    return "";
}

// The families whose export is whole and clean: one that can't be read is refused or named.
bool wholeAndClean(Family f)
{
    return f == Family::clean || f == Family::cleanMp3Rate || f == Family::cleanSlow ||
           f == Family::cleanShort || f == Family::ringing || f == Family::dryCut || f == Family::mp3 ||
           f == Family::shortReverb;
}

// What the dry bounce plays: the corpus's hits, a phrase whose notes ring on after they are
// played, or hits ending on a tom that rings down past 115 dB under.
enum class Sound
{
    hits,
    ringing,
    tom,
    // Played phrases (PlayedSources.h): their ringSeconds is how long a let-go note takes to
    // fall 60 dB.
    strings,
    nylon,
    electric,
    choir,
    vowel
};

bool played(Sound s)
{
    return s == Sound::strings || s == Sound::nylon || s == Sound::electric || s == Sound::choir ||
           s == Sound::vowel;
}

Played playedOf(Sound s)
{
    switch (s)
    {
    case Sound::nylon:
        return Played::nylon;
    case Sound::electric:
        return Played::electric;
    case Sound::choir:
        return Played::choir;
    case Sound::vowel:
        return Played::vowel;
    default:
        return Played::strings;
    }
}

// How both bounces are exported: a WAV file, or encoded and read back through the drop
// boxes' reader.
enum class Codec
{
    wav,
    mp3, // at a constant bit rate
    aac,
    vorbis,
    mp3V0 // lame's highest variable bit rate
};

// Fades and cuts are the user's alterations; everything else is an honest export.
bool honest(Family f)
{
    return f != Family::fade && f != Family::cut;
}

enum class Shape
{
    straight,
    halfCosine,
    exponential
};
const char* const shapeNames[] = {"straight", "half-cosine", "exponential"};

enum class After
{
    silence,
    floor,
    nothing
};
const char* const afterNames[] = {"then silence", "then a floor", "then nothing"};

// The advice a refusal gives, by the panel's texts.
enum class Advice
{
    none,
    fade,
    cut,
    floor,
    other,
    ring,    // the dry sound rings on: bounce one that stops short
    shorter, // the reverb is shorter than the engine's shortest decay
    bits     // export at 24-bit or as floats
};
const char* const adviceNames[] = {"-", "fade", "cut", "floor", "other", "ring", "short", "bits"};

// The kinds in the order a text is read for them: the dry sound's ring and a short reverb
// are named before the floor a text may also mention, and so are the bits that help against
// a dither floor.
Advice adviceOf(const juce::String& problem)
{
    if (problem.isEmpty())
        return Advice::none;
    // Told to bounce a sound that stops short, whatever hides the decay: followed alike.
    if (problem.contains("rings on") || problem.contains("stops short"))
        return Advice::ring;
    if (problem.contains("shortest decay"))
        return Advice::shorter;
    if (problem.contains("24-bit"))
        return Advice::bits;
    if (problem.contains("fades out"))
        return Advice::fade;
    if (problem.contains("still sounds"))
        return Advice::cut;
    if (problem.contains("noise floor"))
        return Advice::floor;
    return Advice::other;
}

// A case as drawn: its family, setting and parameters.
struct Drawn
{
    int id = 0;
    Family family = Family::clean;
    std::size_t setting = 0;
    Floor floor = Floor::none;
    double floorDb = 0.0;  // under the clean bounce's peak (the source's, for a noisy one)
    double endsAfter = -1; // seconds after the tail sinks into its floor; below 0: whole
    double depthDb = 0.0;  // into the tail, where a fade or a cut begins
    double fadeSeconds = 0.0;
    double fadeDelay = 0.0; // seconds after the tail sinks into its floor, for a fade there
    Shape shape = Shape::straight;
    After after = After::silence;
    int bits = 0;
    double trimSeconds = 0.0; // after the tail reaches the dither
    std::uint32_t noiseSeed = 0;
    // The new families' own: what the dry bounce plays and for how long it rings (a ringing
    // phrase's release, a tom's T60), how far down its ring a dry bounce is cut (and whether
    // silence follows the cut), when a slow tail's export stops after the dry sound, the MP3's
    // bit rate (0: WAV) and the rate of the bounces.
    Sound sound = Sound::hits;
    double ringSeconds = 0.0;
    double dryCutDb = 0.0;
    bool dryCutSilence = false;
    double stopSeconds = 0.0;
    int kbps = 0;
    double rate = corpusRate;
    Codec codec = Codec::wav;     // MP3 at kbps, AAC at kbps, Vorbis at quality 6, MP3 V0
    Family group = Family::clean; // the tables' row: the family drawn (the third and fourth streams' own)
    bool monoDry = false;         // a stereo source whose dry bounce is exported as its mid, mono
};

// A seeded source whose draws are the same on every platform.
struct Draws
{
    explicit Draws(std::uint64_t seed) : engine(seed) {}
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(engine() >> 11) * 0x1.0p-53; }
    double logUniform(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
    int index(int n) { return std::min(n - 1, int(uniform(0.0, double(n)))); }
    bool coin() { return index(2) == 1; }
    std::mt19937_64 engine;
};

std::string parameters(const Drawn& d)
{
    std::string s;
    const auto floorText = [&] {
        append(s, "%s %.0f dB", d.floor == Floor::pink ? "pink" : "white", d.floorDb);
    };
    switch (d.family)
    {
    case Family::clean:
    case Family::cleanSlow:
    case Family::cleanShort:
        s = "whole";
        break;
    case Family::floor:
        floorText();
        if (d.endsAfter < 0.0)
            append(s, ", whole");
        else
            append(s, ", ends %.2f s in", d.endsAfter);
        break;
    case Family::noisySource:
        append(s, "source hiss ");
        floorText();
        break;
    case Family::dither:
        append(s, "%d-bit, trimmed %.2f s after", d.bits, d.trimSeconds);
        break;
    case Family::floorFade:
        floorText();
        append(s, ", %s fade %.2f s from %.2f s in", shapeNames[int(d.shape)], d.fadeSeconds, d.fadeDelay);
        break;
    case Family::fade:
        append(s, "%s fade %.2f s from %.1f dB", shapeNames[int(d.shape)], d.fadeSeconds, d.depthDb);
        break;
    case Family::cut:
        append(s, "cut at %.1f dB, %s", d.depthDb, afterNames[int(d.after)]);
        if (d.after == After::floor)
        {
            append(s, " (");
            floorText();
            append(s, ")");
        }
        break;
    case Family::cleanMp3Rate:
        s = "whole, 44.1 kHz";
        break;
    case Family::slowStop:
        append(s, "stopped %.2f s after the dry sound", d.stopSeconds);
        break;
    case Family::ringing:
    case Family::dryCut:
    case Family::mp3:
    case Family::shortReverb:
        s = d.kbps > 0 ? "" : "whole";
        break;
    case Family::ditherFloor:
        append(s, "16-bit, rung out %.2f s past the dither", d.trimSeconds);
        break;
    default:
        break;
    }
    if (d.sound == Sound::ringing)
        append(s, ", ringing phrase, release %.2f s", d.ringSeconds);
    else if (d.sound == Sound::tom)
        append(s, ", tom ringing %.2f s", d.ringSeconds);
    if (d.family == Family::dryCut)
        append(s, ", dry cut %.0f dB down%s", d.dryCutDb, d.dryCutSilence ? " then silence" : "");
    if (played(d.sound))
        append(s, "%s%s, release %.2f s", s.empty() ? "" : ", ", playedName(playedOf(d.sound)),
               d.ringSeconds);
    if (d.monoDry)
        append(s, ", stereo, dry bounce mono");
    if (d.codec == Codec::mp3)
        append(s, "MP3 %d kbit/s, 44.1 kHz", d.kbps);
    else if (d.codec == Codec::mp3V0)
        append(s, "%sMP3 V0, %.1f kHz", s.empty() ? "" : ", ", d.rate / 1000.0);
    else if (d.codec != Codec::wav)
    {
        if (d.codec == Codec::aac)
            append(s, ", AAC %d kbit/s", d.kbps);
        else
            append(s, ", Vorbis q6");
        append(s, ", %.1f kHz", d.rate / 1000.0);
    }
    else if (d.group >= Family::cleanShapes && d.rate != corpusRate)
        append(s, ", %.1f kHz", d.rate / 1000.0);
    return s;
}

// Every setting's clean bounce, then `count` cases whose family, setting and parameters are
// all drawn: families by weight, levels and depths uniform in dB, lengths of fades
// log-uniform.
// A family drawn by its weight out of 100.
using Weights = std::vector<std::pair<Family, int>>;
Family drawFamily(Draws& r, const Weights& weights)
{
    int pick = r.index(100);
    for (const auto& [family, weight] : weights)
    {
        if (pick < weight)
            return family;
        pick -= weight;
    }
    return weights.back().first;
}

std::vector<Drawn> draw(std::uint64_t seed, int count, std::size_t settingCount)
{
    std::vector<Drawn> cases;
    for (std::size_t s = 0; s < settingCount; ++s)
    {
        Drawn d;
        d.setting = s;
        cases.push_back(d);
    }
    // Per family, out of 100: the ends that decide the check's rules weigh most.
    const Weights weights{{Family::floor, 19},     {Family::noisySource, 11}, {Family::dither, 15},
                          {Family::floorFade, 11}, {Family::fade, 26},        {Family::cut, 18}};
    Draws r(seed);
    for (int i = 0; i < count; ++i)
    {
        Drawn d;
        d.family = drawFamily(r, weights);
        d.setting = std::size_t(r.index(int(settingCount)));
        d.noiseSeed = std::uint32_t(r.engine() & 0xffffffu);
        const auto drawFloor = [&] {
            d.floor = r.coin() ? Floor::pink : Floor::white;
            d.floorDb = r.uniform(50.0, 80.0);
        };
        const auto drawShape = [&] { d.shape = Shape(r.index(3)); };
        switch (d.family)
        {
        case Family::clean:
            break;
        case Family::floor:
            drawFloor();
            d.endsAfter = r.coin() ? r.uniform(0.25, 1.0) : -1.0;
            break;
        case Family::noisySource:
            drawFloor();
            break;
        case Family::dither:
            d.bits = r.coin() ? 24 : 16;
            d.trimSeconds = r.uniform(0.0, 1.0);
            break;
        case Family::floorFade:
            drawFloor();
            drawShape();
            d.fadeSeconds = r.logUniform(0.1, 2.0);
            d.fadeDelay = r.uniform(0.0, 0.5);
            break;
        case Family::fade:
            drawShape();
            d.fadeSeconds = r.logUniform(0.1, 2.0);
            d.depthDb = r.uniform(3.0, 40.0);
            break;
        case Family::cut:
            d.depthDb = r.uniform(10.0, 40.0);
            d.after = After(r.index(3));
            if (d.after == After::floor)
                drawFloor();
            break;
        }
        cases.push_back(d);
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        cases[i].id = int(i);
        cases[i].group = cases[i].family;
    }
    return cases;
}

// The settings each new family is drawn over, as indices into the corpus's settings.
struct Pools
{
    std::vector<std::size_t> old, slow, shorter, mp3;
    // The third stream's: shaped short reverbs, responses with set decays, and the settings
    // AAC and Vorbis exports are drawn over (the MP3 ones and two of the set decays).
    std::vector<std::size_t> shapes, decays, codec;
    // The fourth stream's: Faust's reverbs, and the settings MP3 V0 exports are drawn over (the
    // MP3 ones and Faust's).
    std::vector<std::size_t> faust, mp3V0;
};

// The new families, from their own stream of the corpus seed, so that the cases above stay
// as they are: each slow and short setting's clean bounce and each MP3 setting's clean WAV
// bounce at the MP3's rate, then `count` cases drawn as above. Ids follow on from firstId.
std::vector<Drawn> drawNew(std::uint64_t seed, int count, const Pools& pools, int firstId)
{
    std::vector<Drawn> cases;
    for (const auto* pool : {&pools.slow, &pools.shorter})
        for (const std::size_t s : *pool)
        {
            Drawn d;
            d.family = pool == &pools.slow ? Family::cleanSlow : Family::cleanShort;
            d.setting = s;
            cases.push_back(d);
        }
    for (const std::size_t s : pools.mp3)
    {
        Drawn d;
        d.family = Family::cleanMp3Rate;
        d.setting = s;
        d.rate = mp3Rate;
        cases.push_back(d);
    }
    // Per family, out of 100; a family whose settings are all missing is not drawn.
    const Weights weights{{Family::slowStop, 20}, {Family::ringing, 20},     {Family::dryCut, 14},
                          {Family::mp3, 12},      {Family::shortReverb, 16}, {Family::ditherFloor, 18}};
    const auto poolOf = [&](Family f) -> const std::vector<std::size_t>& {
        return f == Family::slowStop      ? pools.slow
               : f == Family::mp3         ? pools.mp3
               : f == Family::shortReverb ? pools.shorter
                                          : pools.old;
    };
    Draws r(seed ^ 0x6e657766616d696cull);
    for (int i = 0; i < count; ++i)
    {
        Drawn d;
        d.family = drawFamily(r, weights);
        const auto& pool = poolOf(d.family);
        d.noiseSeed = std::uint32_t(r.engine() & 0xffffffu);
        if (pool.empty())
            continue;
        d.setting = pool[std::size_t(r.index(int(pool.size())))];
        const auto drawSound = [&](bool hitsToo) {
            const int n = r.index(hitsToo ? 3 : 2);
            d.sound = hitsToo && n == 2 ? Sound::hits : n == 0 ? Sound::ringing : Sound::tom;
            if (d.sound == Sound::ringing)
                d.ringSeconds = r.uniform(0.5, 2.0);
            else if (d.sound == Sound::tom)
                d.ringSeconds = r.uniform(0.8, 2.5);
        };
        switch (d.family)
        {
        case Family::slowStop:
            d.stopSeconds = r.uniform(0.5, 6.0);
            break;
        case Family::ringing:
            drawSound(false);
            break;
        case Family::dryCut:
            drawSound(false);
            d.dryCutDb = r.uniform(40.0, 60.0);
            d.dryCutSilence = r.coin();
            break;
        case Family::mp3:
            d.kbps = r.coin() ? 320 : 192;
            d.rate = mp3Rate;
            d.codec = Codec::mp3;
            break;
        case Family::shortReverb:
            drawSound(true);
            break;
        case Family::ditherFloor:
            d.bits = 16;
            d.trimSeconds = r.uniform(1.0, 4.0);
            break;
        default:
            break;
        }
        cases.push_back(d);
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        cases[i].id = firstId + int(i);
        cases[i].group = cases[i].family;
    }
    return cases;
}

// How a drawn case of the third and fourth streams is exported, out of 100: whole as floats
// 30, stopped early 12, faded 14, over a floor 14, 16-bit 15, 24-bit 15 (dithered, trimmed
// up to 4 s after the dither).
void drawExport(Draws& r, Drawn& d)
{
    const int e = r.index(100);
    if (e < 30)
        d.family = Family::clean;
    else if (e < 42)
    {
        d.family = Family::slowStop;
        d.stopSeconds = r.uniform(0.3, 3.0);
    }
    else if (e < 56)
    {
        d.family = Family::fade;
        d.shape = Shape(r.index(3));
        d.fadeSeconds = r.logUniform(0.1, 2.0);
        d.depthDb = r.uniform(3.0, 40.0);
    }
    else if (e < 70)
    {
        d.family = Family::floor;
        d.floor = r.coin() ? Floor::pink : Floor::white;
        d.floorDb = r.uniform(50.0, 80.0);
        d.endsAfter = r.coin() ? r.uniform(0.25, 1.0) : -1.0;
    }
    else
    {
        d.family = Family::dither;
        d.bits = e < 85 ? 16 : 24;
        d.trimSeconds = r.uniform(0.0, 4.0);
    }
}

// The third stream's families, from a stream of their own of the corpus seed, so that every
// case above keeps its id and parameters: each shaped short reverb's and each set-decay
// response's clean bounce, each codec setting's clean WAV at 48 kHz (and at 44.1 kHz where no
// MP3 row has it), then `count` cases: a played phrase (strings, guitar, choir, sung vowels)
// through any setting, exported as users export (whole, stopped early, faded, over a floor,
// 16-bit or 24-bit); AAC and Vorbis exports of a whole clean bounce at 44.1 or 48 kHz; shaped
// short reverbs and set-decay responses on any sound, exported as above.
std::vector<Drawn> drawMore(std::uint64_t seed, int count, const Pools& pools, int firstId)
{
    std::vector<Drawn> cases;
    const auto cleanRow = [&](std::size_t setting, Family group, double rate) {
        Drawn d;
        d.family = Family::clean;
        d.group = group;
        d.setting = setting;
        d.rate = rate;
        cases.push_back(d);
    };
    for (const std::size_t s : pools.shapes)
        cleanRow(s, Family::cleanShapes, corpusRate);
    for (const std::size_t s : pools.decays)
        cleanRow(s, Family::cleanDecays, corpusRate);
    for (const std::size_t s : pools.codec)
    {
        if (std::find(pools.mp3.begin(), pools.mp3.end(), s) == pools.mp3.end())
            cleanRow(s, Family::cleanCodecRate, mp3Rate);
        cleanRow(s, Family::cleanCodecRate, 48000.0);
    }
    const Weights weights{{Family::strings, 14},    {Family::guitar, 14},   {Family::choir, 12},
                          {Family::vowel, 10},      {Family::aac, 12},      {Family::vorbis, 10},
                          {Family::shortShape, 14}, {Family::setDecays, 14}};
    std::vector<std::size_t> anyReverb = pools.old;
    anyReverb.insert(anyReverb.end(), pools.decays.begin(), pools.decays.end());
    const auto poolOf = [&](Family f) -> const std::vector<std::size_t>& {
        return f == Family::aac || f == Family::vorbis ? pools.codec
               : f == Family::shortShape               ? pools.shapes
               : f == Family::setDecays                ? pools.decays
                                                       : anyReverb;
    };
    constexpr std::array<Sound, 6> sounds{Sound::hits,     Sound::strings, Sound::nylon,
                                          Sound::electric, Sound::choir,   Sound::vowel};
    Draws r(seed ^ 0x7468697264737472ull);
    for (int i = 0; i < count; ++i)
    {
        Drawn d;
        d.group = drawFamily(r, weights);
        const auto& pool = poolOf(d.group);
        d.noiseSeed = std::uint32_t(r.engine() & 0xffffffu);
        if (pool.empty())
            continue;
        d.setting = pool[std::size_t(r.index(int(pool.size())))];
        switch (d.group)
        {
        case Family::strings:
            d.sound = Sound::strings;
            break;
        case Family::guitar:
            d.sound = r.coin() ? Sound::electric : Sound::nylon;
            break;
        case Family::choir:
            d.sound = Sound::choir;
            break;
        case Family::vowel:
            d.sound = Sound::vowel;
            break;
        default:
            d.sound = sounds[std::size_t(r.index(int(sounds.size())))];
            break;
        }
        if (played(d.sound))
            d.ringSeconds = r.logUniform(0.08, 1.2);
        if (d.group == Family::aac || d.group == Family::vorbis)
        {
            d.family = Family::clean;
            d.codec = d.group == Family::aac ? Codec::aac : Codec::vorbis;
            d.kbps = d.codec == Codec::aac ? (r.coin() ? 256 : 192) : 0;
            d.rate = r.coin() ? 48000.0 : mp3Rate;
        }
        else
            drawExport(r, d);
        cases.push_back(d);
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i].id = firstId + int(i);
    return cases;
}

// The fourth stream's families, from a stream of their own of the corpus seed, so that every
// case above keeps its id and parameters: each Faust reverb's clean bounce at the bench's rate
// and at 44.1 kHz, then `count` cases: a Faust reverb on any sound, exported as users export;
// MP3 V0 exports of a whole clean bounce of any sound at 44.1 kHz over the MP3 settings and
// Faust's; a stereo played phrase through any setting whose dry bounce is exported mono, as
// users export.
std::vector<Drawn> drawFaust(std::uint64_t seed, int count, const Pools& pools, int firstId)
{
    std::vector<Drawn> cases;
    for (const double rate : {corpusRate, mp3Rate})
        for (const std::size_t s : pools.faust)
        {
            Drawn d;
            d.group = Family::cleanFaust;
            d.setting = s;
            d.rate = rate;
            cases.push_back(d);
        }
    const Weights weights{{Family::faust, 50}, {Family::mp3V0, 20}, {Family::monoDry, 30}};
    std::vector<std::size_t> anyReverb = pools.old;
    for (const auto* pool : {&pools.decays, &pools.faust})
        anyReverb.insert(anyReverb.end(), pool->begin(), pool->end());
    const auto poolOf = [&](Family f) -> const std::vector<std::size_t>& {
        return f == Family::faust ? pools.faust : f == Family::mp3V0 ? pools.mp3V0 : anyReverb;
    };
    constexpr std::array<Sound, 6> sounds{Sound::hits,     Sound::strings, Sound::nylon,
                                          Sound::electric, Sound::choir,   Sound::vowel};
    Draws r(seed ^ 0x666f757274687374ull);
    for (int i = 0; i < count; ++i)
    {
        Drawn d;
        d.group = drawFamily(r, weights);
        const auto& pool = poolOf(d.group);
        d.noiseSeed = std::uint32_t(r.engine() & 0xffffffu);
        if (pool.empty())
            continue;
        d.setting = pool[std::size_t(r.index(int(pool.size())))];
        // A mono dry bounce is of a source whose two sides differ: a played one.
        d.sound = d.group == Family::monoDry ? sounds[std::size_t(1 + r.index(int(sounds.size()) - 1))]
                                             : sounds[std::size_t(r.index(int(sounds.size())))];
        if (played(d.sound))
            d.ringSeconds = r.logUniform(0.08, 1.2);
        d.monoDry = d.group == Family::monoDry;
        if (d.group == Family::mp3V0)
        {
            d.family = Family::clean;
            d.codec = Codec::mp3V0;
            d.rate = mp3Rate;
        }
        else
            drawExport(r, d);
        cases.push_back(d);
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i].id = firstId + int(i);
    return cases;
}

// A case's two bounces as exported, and its truth.
struct Bounce
{
    Stereo dry, wet;
    double rate = corpusRate;
    int bits = 32;
    int kbps = 0;             // encoded as MP3 or AAC at this bit rate
    Codec codec = Codec::wav; // how both bounces are exported
    bool monoDry = false;     // the dry bounce is written as one channel
    double at = 0.0; // seconds: where the fade or cut begins, or the tail sinks into the floor or dither
    std::array<double, octaves> span{}; // dB of tail above the floor or the end, per judged octave
    Stereo clean;                       // the clean bounce it was made from, at the export's scale
    std::array<double, octaves> top{};  // dB: each judged octave's clean level as the tail starts
    // Of a tail cut and followed by a floor: the dB of tail above that floor alone, as the
    // uncut export would show, per judged octave.
    std::array<double, octaves> floorSpan{};
};

// The bounce faded out from sample `from` over `length` samples; it ends with the fade. An
// exponential fade is straight in dB, 60 dB deep at its end, as editors draw it.
void fade(Stereo& x, std::size_t from, std::size_t length, Shape shape)
{
    if (shape == Shape::exponential)
        test::fadeOutInDb(x, from, length, 60.0);
    else
        test::fadeOut(x, from, length, shape == Shape::halfCosine);
}

Stereo slice(const Stereo& x, std::size_t end)
{
    end = std::min(end, x.left.size());
    return Stereo{std::vector<float>(x.left.begin(), x.left.begin() + std::ptrdiff_t(end)),
                  std::vector<float>(x.right.begin(), x.right.begin() + std::ptrdiff_t(end))};
}

double rmsOf(const Stereo& x, std::size_t from)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from; i < x.left.size(); ++i, n += 2)
        sum += double(x.left[i]) * x.left[i] + double(x.right[i]) * x.right[i];
    return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
}

// dB of a bounce's energy in one octave over samples [from, to), through the octave's band-pass.
double octaveLevelDb(const Stereo& x, std::size_t from, std::size_t to, double hz, double rate)
{
    const auto l = test::octaveBand(x.left, hz, rate), r = test::octaveBand(x.right, hz, rate);
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, l.size()); ++i)
        sum += double(l[i]) * l[i] + double(r[i]) * r[i];
    return 10.0 * std::log10(std::max(sum, 1e-30));
}

// Where a sound's last note or hit begins, and where its tail starts: the hits end 0.95 s in,
// the ringing phrase's three notes are released 1.4 s in, the tom is struck 1 s in.
constexpr int ringingNotes = 3;
constexpr int tomHits = 3;
double lastNoteSeconds(Sound s)
{
    return played(s)             ? (playedNotes - 1) * playedSpacing
           : s == Sound::hits    ? (hits - 1) * 0.5
           : s == Sound::ringing ? (ringingNotes - 1) * 0.5
                                 : (tomHits - 1) * 0.5;
}

// A played phrase's tail starts where its last note is let go.
double tailStartSeconds(Sound s)
{
    if (played(s))
        return playedLetGo;
    return s == Sound::hits ? drySoundEndsSeconds : lastNoteSeconds(s) + (s == Sound::ringing ? 0.4 : 0.05);
}

std::vector<float> soundOf(Sound s, double rate, double seconds, double ringSeconds, std::uint32_t seed = 7)
{
    switch (s)
    {
    case Sound::ringing:
        return test::ringingPhrase(rate, seconds, ringingNotes, ringSeconds);
    case Sound::tom:
        return test::tomPhrase(rate, seconds, tomHits, ringSeconds);
    case Sound::strings:
    case Sound::nylon:
    case Sound::electric:
    case Sound::choir:
    case Sound::vowel:
        return playedPhrase(playedOf(s), rate, seconds, ringSeconds, seed);
    default:
        return test::hitPhrase(rate, seconds, hits);
    }
}

// Whether a case plays its own dry bounce, or at its own rate, rather than its setting's.
bool ownSource(const Drawn& d)
{
    return d.sound != Sound::hits || d.rate != corpusRate || d.family == Family::dryCut ||
           d.family == Family::shortReverb || d.monoDry;
}

// A case's own material: its sound played long enough to ring 120 dB down and the reverb's
// tail to die, through its setting at its rate (an LV2 reverb at its own, then resampled);
// for a dry bounce cut off while it rings, the reverb plays the cut bounce and its whole
// tail is kept. The truth's T30 is the setting's.
Source caseSource(const Drawn& d, const Setting& s, const Source& base, const juce::File& renders)
{
    Source out;
    out.rate = d.rate;
    out.t30 = base.t30;
    const double seconds = std::clamp(
        tailStartSeconds(d.sound) + 2.0 * d.ringSeconds + 2.0 * longestT30(base.t30) + 1.0, 3.0, 14.0);
    const bool host = hosted(s.reverb);
    const double playRate = host ? lv2Rate : d.rate;
    const auto x = soundOf(d.sound, playRate, seconds, d.ringSeconds);
    // A stereo source bounced dry as one channel: its two sides played apart (other vibrato
    // phases, detunings and plucks), the reverb fed both, the dry file their mid.
    Stereo dry{x, d.monoDry ? soundOf(d.sound, playRate, seconds, d.ringSeconds, 8) : x};
    std::size_t cut = dry.left.size();
    if (d.family == Family::dryCut)
    {
        // A region's end, with no fade: where the last note has rung dryCutDb down.
        cut = fallsBy(dry, playRate, std::size_t(lastNoteSeconds(d.sound) * playRate), d.dryCutDb);
        test::cutAt(dry, cut, true);
    }
    if (host)
    {
        const auto wet = renderHosted(s.reverb, true, dry, renders);
        if (!wet)
            return out;
        out.clean = resampled(*wet, lv2Rate, d.rate);
        out.dry = resampled(dry, lv2Rate, d.rate);
    }
    else
    {
        out.clean = renderThrough(s.reverb, dry, d.rate);
        out.dry = std::move(dry);
    }
    if (d.monoDry)
        for (std::size_t i = 0; i < out.dry.left.size(); ++i)
            out.dry.left[i] = out.dry.right[i] = 0.5f * (out.dry.left[i] + out.dry.right[i]);
    // Exported as the region: the dry file ends at the cut, or runs on in silence.
    if (d.family == Family::dryCut && !d.dryCutSilence)
        out.dry = slice(out.dry, std::size_t(double(cut) * d.rate / playRate));
    out.dryEnds = std::size_t(tailStartSeconds(d.sound) * d.rate);
    out.whole = out.clean.left.size();
    out.ok = true;
    return out;
}

std::optional<Bounce> make(const Drawn& d, const Setting& setting, const Source& src,
                           const juce::File& renders)
{
    Bounce b;
    const double rate = src.rate;
    b.rate = rate;
    b.kbps = d.kbps;
    b.codec = d.codec;
    b.monoDry = d.monoDry;
    const auto dryEnds = src.dryEnds;
    const std::size_t length = src.clean.left.size();
    const float peak = test::peakOf(src.clean);
    const auto floorRms = float(peak * std::pow(10.0, -d.floorDb / 20.0));
    const auto sinks = [&](double rms) { return test::sinksUnder(src.clean, rate, dryEnds, float(rms)); };
    const auto samples = [rate](double seconds) { return std::size_t(std::max(0.0, seconds) * rate); };
    Stereo floor;
    if (d.floor != Floor::none && d.family != Family::noisySource)
        floor = test::floorNoise(length, floorRms, d.floor == Floor::pink, d.noiseSeed);
    b.dry = src.dry;
    Stereo wet = src.clean;
    std::size_t end = src.whole, tailEnds = src.whole;
    bool silenceFollows = false;
    switch (d.family)
    {
    case Family::clean:
    case Family::cleanMp3Rate:
    case Family::cleanSlow:
    case Family::cleanShort:
    case Family::ringing:
    case Family::dryCut:
    case Family::mp3:
    case Family::shortReverb:
        b.at = double(end) / rate;
        break;
    case Family::slowStop:
        end = std::min(length, dryEnds + samples(d.stopSeconds));
        b.at = double(end) / rate;
        tailEnds = end;
        break;
    case Family::floor:
        test::addTo(wet, floor);
        b.at = double(sinks(floorRms)) / rate;
        if (d.endsAfter >= 0.0)
            end = std::min(length, sinks(floorRms) + samples(d.endsAfter));
        tailEnds = end;
        break;
    case Family::noisySource:
    {
        // The source's hiss, floorDb under the phrase's peak, played through the reverb with it.
        Stereo noisy = src.dry;
        const float hiss = test::peakOf(src.dry) * std::pow(10.0f, float(-d.floorDb / 20.0));
        test::addTo(noisy, test::floorNoise(length, hiss, d.floor == Floor::pink, d.noiseSeed));
        Stereo bounced;
        if (hosted(setting.reverb))
        {
            // The hosted reverbs play at their own rate: the hiss is drawn there.
            const auto x = test::hitPhrase(lv2Rate, double(length) / rate, hits);
            Stereo noisyHigh{x, x};
            const float hissHigh = test::peakOf(noisyHigh) * std::pow(10.0f, float(-d.floorDb / 20.0));
            test::addTo(noisyHigh, test::floorNoise(x.size(), hissHigh, d.floor == Floor::pink, d.noiseSeed));
            const auto r = renderHosted(setting.reverb, true, noisyHigh, renders);
            if (!r)
                return std::nullopt;
            bounced = resampled(*r, lv2Rate, rate);
            noisy = resampled(noisyHigh, lv2Rate, rate);
        }
        else
            bounced = renderThrough(setting.reverb, noisy, rate);
        b.dry = noisy;
        floor = bounced;
        for (std::size_t i = 0; i < length && i < floor.left.size(); ++i)
        {
            floor.left[i] -= src.clean.left[i];
            floor.right[i] -= src.clean.right[i];
        }
        wet = bounced;
        b.at = double(sinks(rmsOf(slice(floor, end), dryEnds))) / rate;
        break;
    }
    case Family::dither:
    case Family::ditherFloor:
    {
        // A step of the export's own, as the clean bounce's levels, after normalising to -1 dBFS:
        // triangular dither and rounding leave half a step RMS.
        const double gain = std::pow(10.0, -1.0 / 20.0) / peak;
        const double ditherRms = 0.5 / std::ldexp(1.0, d.bits - 1) / gain;
        const std::size_t reaches = sinks(ditherRms);
        b.at = double(reaches) / rate;
        end = std::min(length, reaches + samples(d.trimSeconds));
        tailEnds = end;
        b.bits = d.bits;
        break;
    }
    case Family::floorFade:
    {
        test::addTo(wet, floor);
        const std::size_t from = std::min(length, sinks(floorRms) + samples(d.fadeDelay));
        b.at = double(from) / rate;
        end = std::min(length, from + samples(d.fadeSeconds));
        fade(wet, from, end - from, d.shape);
        tailEnds = from;
        break;
    }
    case Family::fade:
    {
        const std::size_t from = fallsBy(src.clean, rate, dryEnds, d.depthDb);
        b.at = double(from) / rate;
        end = std::min(length, from + samples(d.fadeSeconds));
        fade(wet, from, end - from, d.shape);
        tailEnds = from;
        break;
    }
    case Family::cut:
    {
        const std::size_t at = fallsBy(src.clean, rate, dryEnds, d.depthDb);
        b.at = double(at) / rate;
        tailEnds = at;
        if (d.after == After::nothing)
            end = at;
        else
        {
            test::cutAt(wet, at, true);
            if (d.after == After::floor)
                test::addTo(wet, floor);
            silenceFollows = d.after == After::silence;
        }
        break;
    }
    default:
        break;
    }
    if (d.bits > 0)
        b.bits = d.bits;
    end = std::min(end, wet.left.size());
    test::cutAt(wet, end, silenceFollows);
    b.dry = slice(b.dry, std::max(end, std::min(b.dry.left.size(), src.whole)));
    Stereo clean = src.clean;
    if ((d.family == Family::dither || d.family == Family::ditherFloor) && d.bits < 32)
    {
        // Both bounces exported alike; the floor is what the export added to the clean bounce.
        const double gain = exportAsPcm(wet, d.bits, std::uint32_t(d.noiseSeed + 1));
        exportAsPcm(b.dry, d.bits, d.noiseSeed + 2);
        floor = wet;
        for (std::size_t i = 0; i < clean.left.size(); ++i)
        {
            clean.left[i] = float(clean.left[i] * gain);
            clean.right[i] = float(clean.right[i] * gain);
        }
        for (std::size_t i = 0; i < floor.left.size(); ++i)
        {
            floor.left[i] -= clean.left[i];
            floor.right[i] -= clean.right[i];
        }
    }
    const Stereo floorShown = floor.left.empty() ? Stereo{} : slice(floor, std::max(end, dryEnds + 1));
    for (std::size_t k = 0; k < octaves; ++k)
    {
        b.span[k] = test::shownSpanDb(clean, floorShown, dryEnds, std::max(tailEnds, dryEnds + 1),
                                      judgedOctaves[k], rate);
        b.top[k] = octaveLevelDb(clean, dryEnds, dryEnds + std::size_t(0.05 * rate), judgedOctaves[k], rate);
        if (d.family == Family::cut && d.after == After::floor)
            b.floorSpan[k] =
                test::shownSpanDb(clean, floorShown, dryEnds, clean.left.size(), judgedOctaves[k], rate);
    }
    b.wet = std::move(wet);
    b.clean = std::move(clean);
    return b;
}

// What the check says of one case.
struct Checked
{
    bool loaded = false;
    bool accepted = false;
    double shownDb = 0.0;
    std::string settled;
    bool onFloor = false, faded = false;
    Advice advice = Advice::none;
    juce::String problem;
    bool decayTerm = false;   // the search follows the tail's decay (its tail lines are measured)
    double endsSeconds = 0.0; // where the check reads the tail's end: a fade's start, a cut, the last sound
    double checkCpuSeconds = 0.0; // processor time of the pair check alone
    // The panel's reading of the boxes: as loaded, and each in the other's box.
    bool swapped = false, swappedWhenExchanged = false;
    // The reverb's response the check read from the pair, which the panel settles on after the
    // search; none where the check did not read it.
    std::optional<match::ResponseDecay> response;
    juce::File dryFile, wetFile;
    // Per band: the fall (dB) and 60 dB time of the bounce's tail line, and the clean bounce's
    // 60 dB time over the same frames (0 where the band has no line).
    std::array<double, 9> lineFallDb{}, lineSeconds{}, cleanLineSeconds{};
    // Per band, how many hertz the dry sound spreads over, as the panel's job reads it.
    std::array<double, 9> bandwidthHz{};
};

// One match as the panel's job makes it, with the user's seed: its searches (one, or more where
// the response leaves an octave open, each kept apart with a seed of its own), read together
// as the job reads them; the matched settings' T30 per judged octave, the match's processor
// time and its result; what the panel makes of that result: the octave bands it names as
// unread, and its refusal after the search (empty: applied). Each search's decay leeway is read
// anew from its kept probe, so that a change to how the leeway is read needs no search again.
struct Searched
{
    bool done = false;
    bool cached = false; // every search of it was kept
    std::array<double, octaves> t30{};
    // Processor seconds of the match's searches with their one analysis of the pair, of its
    // first search alone with that analysis (what a match of one search costs), and of settling
    // them and reading them together.
    double cpuSeconds = nan, firstCpuSeconds = nan, readingCpuSeconds = nan;
    // The wall time of the whole match and of its analysis and first search, where every
    // search of it was made in this run (NaN where one was kept).
    double wallSeconds = nan, firstWallSeconds = nan;
    int searches = 0; // the searches it ran
    match::Result result;
    std::array<bool, 9> named{};
    juce::String problem;
};

// One search of a pair with one seed, as kept: its processor time alone and that of the
// analysis of the pair it ran on, and its result.
struct Kept
{
    bool done = false, cached = false;
    double cpuSeconds = nan, analysisCpuSeconds = nan;
    match::Result result;
};

// The cache key of a search.
struct Hash : Fnv1a
{
    using Fnv1a::add;
    void add(const match::Audio& a)
    {
        const auto frames = a.left.size();
        add(&frames, sizeof frames);
        add(&a.sampleRate, sizeof a.sampleRate);
        add(a.left.data(), frames * sizeof(float));
        add(a.right.data(), frames * sizeof(float));
    }
};

struct SearchSettings
{
    int budget = 900;
    int threads = 1;
    bool cachedOnly = false;
    juce::File cache;
    std::string sources = matchSourcesVersion; // the hash kept searches are read and written under
    double thinHz = match::thinBandwidthHz;    // the dry sound's spread under which an octave is thin
};

// The first line of a kept search: what it was searched with. A file that does not repeat it
// exactly is not used.
std::string keptHeader(const std::string& sources, std::uint64_t key, unsigned seed, int budget)
{
    std::string s;
    append(s, "sources %s key %016" PRIx64 " seed %u budget %d", sources.c_str(), key, seed, budget);
    return s;
}

// A result as kept text: every figure the panel reads from it, the raw probe its decay leeway
// is read from, the settings as their bytes. Floats as %.9g, which reads back exactly.
void appendFloats(std::string& text, const char* name, const float* values, std::size_t n)
{
    text += name;
    for (std::size_t i = 0; i < n; ++i)
        append(text, " %.9g", double(values[i]));
    text += "\n";
}

void appendFlags(std::string& text, const std::array<bool, 9>& flags)
{
    text += ' ';
    for (const bool f : flags)
        text += f ? '1' : '0';
}

std::string resultText(const match::Result& r)
{
    std::string text;
    append(text, "result %.9g %.9g %.9g %.9g %.9g %d %.17g %d\n", double(r.gainDb), double(r.differenceDb),
           double(r.onsetErrorDb), double(r.smearErrorDb), double(r.smearOffset), int(r.evaluations),
           r.seconds, r.stopped ? 1 : 0);
    text += "params ";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r.params);
    for (std::size_t i = 0; i < sizeof(Params); ++i)
        append(text, "%02x", unsigned(bytes[i]));
    text += "\n";
    appendFloats(text, "band_rms", r.bandRmsDb, 9);
    appendFloats(text, "band_mean", r.bandMeanDb, 9);
    text += r.probe.measured ? "probe 1" : "probe 0";
    appendFlags(text, r.probe.compared);
    appendFlags(text, r.probe.tail);
    text += "\n";
    for (const auto* figures : {&r.probe.moved, &r.probe.bandDb, &r.probe.tailDb})
        for (const auto& move : *figures)
            appendFloats(text, "probe_row", move.data(), move.size());
    appendFloats(text, "shown_seconds", r.shownSeconds.data(), r.shownSeconds.size());
    return text;
}

// The result back from resultText; false when any of it is missing (a file kept before
// results were).
bool readResult(std::istream& in, match::Result& r)
{
    std::string word;
    const auto number = [&](double& v) {
        if (!(in >> word))
            return false;
        char* end = nullptr;
        v = std::strtod(word.c_str(), &end);
        return end != word.c_str() && *end == '\0';
    };
    const auto floats = [&](const char* name, float* values, std::size_t n) {
        if (!(in >> word) || word != name)
            return false;
        for (std::size_t i = 0; i < n; ++i)
        {
            double v = 0.0;
            if (!number(v))
                return false;
            values[i] = float(v);
        }
        return true;
    };
    const auto flags = [&](std::array<bool, 9>& out) {
        if (!(in >> word) || word.size() != out.size())
            return false;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = word[i] == '1';
        return true;
    };
    std::array<double, 8> head{};
    if (!(in >> word) || word != "result")
        return false;
    for (auto& v : head)
        if (!number(v))
            return false;
    r.gainDb = float(head[0]);
    r.differenceDb = float(head[1]);
    r.onsetErrorDb = float(head[2]);
    r.smearErrorDb = float(head[3]);
    r.smearOffset = float(head[4]);
    r.evaluations = std::int32_t(head[5]);
    r.seconds = head[6];
    r.stopped = head[7] != 0.0;
    if (!(in >> word) || word != "params" || !(in >> word) || word.size() != 2 * sizeof(Params))
        return false;
    auto* bytes = reinterpret_cast<unsigned char*>(&r.params);
    for (std::size_t i = 0; i < sizeof(Params); ++i)
        bytes[i] = static_cast<unsigned char>(std::strtoul(word.substr(2 * i, 2).c_str(), nullptr, 16));
    if (!floats("band_rms", r.bandRmsDb, 9) || !floats("band_mean", r.bandMeanDb, 9))
        return false;
    double measured = 0.0;
    if (!(in >> word) || word != "probe" || !number(measured) || !flags(r.probe.compared) ||
        !flags(r.probe.tail))
        return false;
    r.probe.measured = measured != 0.0;
    for (auto* figures : {&r.probe.moved, &r.probe.bandDb, &r.probe.tailDb})
        for (auto& move : *figures)
            if (!floats("probe_row", move.data(), move.size()))
                return false;
    if (!floats("shown_seconds", r.shownSeconds.data(), r.shownSeconds.size()))
        return false;
    r.decayLeeway = match::decayLeeway(r.probe);
    return true;
}

// The search's options as the panel's job sets them: its converter to the working rate, and
// the tail's end read on the response the check read.
match::Options searchOptions(const Checked& checked, unsigned seed, const SearchSettings& o)
{
    match::Options options;
    options.budget = o.budget;
    options.threads = o.threads;
    options.seed = seed;
    options.resample = match::resampled;
    if (checked.response.has_value())
        options.reverbSeconds = checked.response->reverbDecay();
    return options;
}

// One search of the pair, kept or made (on the pair analysed once for the match's searches:
// `pair`, analysed here when first needed, its processor time in analysisCpu).
Kept searchOnce(const match::Audio& dry, const match::Audio& wet, const Checked& checked, unsigned seed,
                const SearchSettings& o, std::optional<match::AnalysedPair>& pair, double& analysisCpu)
{
    Hash key;
    key.add(o.sources);
    key.add(dry);
    key.add(wet);
    key.add(&o.budget, sizeof o.budget);
    key.add(&seed, sizeof seed);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, key.h);
    const auto file = o.cache.getChildFile(juce::String(hex) + ".txt");
    const std::string header = keptHeader(o.sources, key.h, seed, o.budget);
    if (file.existsAsFile())
    {
        std::istringstream in(file.loadFileAsString().toStdString());
        std::string first;
        std::getline(in, first);
        if (!first.empty() && first.back() == '\r')
            first.pop_back();
        Kept kept;
        if (first == header && in >> kept.cpuSeconds >> kept.analysisCpuSeconds &&
            readResult(in, kept.result))
        {
            kept.done = kept.cached = true;
            return kept;
        }
    }
    Kept out;
    if (o.cachedOnly)
        return out;
    const auto options = searchOptions(checked, seed, o);
    // The search runs on this thread alone with one participant; with more, its workers' time
    // is not counted here.
    const bool timed = o.threads == 1;
    if (!pair.has_value())
    {
        const double before = threadCpuSeconds();
        pair = match::analysedPair(dry, wet, options);
        analysisCpu = timed ? threadCpuSeconds() - before : nan;
    }
    const double before = threadCpuSeconds();
    out.result = match::match(*pair, dry, wet, options);
    out.cpuSeconds = timed ? threadCpuSeconds() - before : nan;
    out.analysisCpuSeconds = analysisCpu;
    out.done = true;
    std::string text = header + "\n";
    append(text, "%.17g %.17g\n", out.cpuSeconds, out.analysisCpuSeconds);
    text += resultText(out.result);
    o.cache.createDirectory();
    // Written aside and moved into place: a run stopped midway leaves no torn file.
    juce::TemporaryFile temporary(file);
    if (temporary.getFile().replaceWithText(text, false, false, "\n"))
        temporary.overwriteTargetFileWithTemporary();
    return out;
}

// The match of a pair with the user's seed as the panel's job makes it and the panel reads it:
// as many searches as the response the check read leaves the pair needing, each settled on that
// response where the panel settles (both bounces at one rate, neither lossy), read together;
// a result that stopped or holds a figure that is no number is not applied; else its refusal
// after the search, and the octaves it names as unread. The panel's own functions, so that a
// change to any of them shows here without a bench change. Not done where a search is not.
Searched matchAsPanel(const MatchClip& dry, const MatchClip& wet, const Checked& checked, unsigned seed,
                      const SearchSettings& o)
{
    Searched s;
    const bool settles = dry.audio.sampleRate == wet.audio.sampleRate && match::readsResponse(dry, wet);
    std::array<double, 9> read{};
    if (settles && checked.response.has_value())
        read = checked.response->reverbDecay();
    const int count = match::searchesNeeded(read, 0.5 * std::min(dry.audio.sampleRate, wet.audio.sampleRate));
    std::optional<match::AnalysedPair> pair;
    double analysisCpu = nan;
    std::vector<Kept> kept;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    for (int i = 0; i < count; ++i)
    {
        kept.push_back(
            searchOnce(dry.audio, wet.audio, checked, match::searchSeed(seed, i), o, pair, analysisCpu));
        if (!kept.back().done)
            return s;
        if (i == 0)
            s.firstWallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    }
    s.done = true;
    s.searches = count;
    s.cached = std::all_of(kept.begin(), kept.end(), [](const Kept& k) { return k.cached; });
    s.firstCpuSeconds = kept.front().analysisCpuSeconds + kept.front().cpuSeconds;
    s.cpuSeconds = kept.front().analysisCpuSeconds;
    for (const auto& k : kept)
        s.cpuSeconds += k.cpuSeconds;
    // Calm highs on, as the panel's engine has them by default and as the search rendered.
    const bool calmHighs = match::Options{}.calmHighs;
    const double before = threadCpuSeconds();
    std::vector<match::Result> settled;
    for (const auto& k : kept)
    {
        auto r = k.result;
        if (settles && !r.stopped && match::usableResult(r))
        {
            // On the response the pair check read, as the panel's job does; read here where
            // the check did not.
            if (checked.response.has_value())
                match::settleResult(r, *checked.response, wet.audio.sampleRate, calmHighs);
            else
                match::settleResult(r, dry.audio, wet.audio, calmHighs);
        }
        settled.push_back(std::move(r));
    }
    s.result = match::agreedResult(settled, wet.audio.sampleRate, calmHighs);
    s.result.thin = match::thinOctaves(checked.bandwidthHz, o.thinHz);
    s.readingCpuSeconds = threadCpuSeconds() - before;
    s.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!std::none_of(kept.begin(), kept.end(), [](const Kept& k) { return k.cached; }))
        s.wallSeconds = s.firstWallSeconds = nan;
    if (s.result.stopped || !match::usableResult(s.result))
    {
        s.problem = "The search found no usable settings for these files.";
        return s;
    }
    // The figures judged are those of the settings the panel applies.
    const auto matched =
        impulseResponseOf(s.result.params, wet.audio.sampleRate, responseSeconds(s.result.params));
    for (std::size_t k = 0; k < octaves; ++k)
        s.t30[k] = test::octaveT30(matched, judgedOctaves[k], wet.audio.sampleRate);
    s.named = match::namedOctaves(s.result);
    s.problem = match::resultProblem(s.result, dry.audio, wet.audio);
    return s;
}

double errorOf(const Searched& s, const std::array<double, octaves>& truth, std::size_t k)
{
    return s.done && truth[k] > 0.0 ? 100.0 * (s.t30[k] / truth[k] - 1.0) : nan;
}

// Each seed's T30 error per octave as TSV fields, empty where not searched, and their names.
void appendTsvErrors(std::string& line, const std::vector<Searched>& searched,
                     const std::array<double, octaves>& truth, int seeds)
{
    for (int s = 0; s < seeds; ++s)
        for (std::size_t k = 0; k < octaves; ++k)
        {
            const double e =
                std::size_t(s) < searched.size() ? errorOf(searched[std::size_t(s)], truth, k) : nan;
            if (std::isnan(e))
                append(line, "\t");
            else
                append(line, "\t%.1f", e);
        }
}

std::string tsvErrorColumns(int seeds)
{
    std::string s;
    for (int seed = 1; seed <= seeds; ++seed)
        for (const char* o : {"250", "1k", "4k"})
            append(s, "\terr_seed%d_%s", seed, o);
    return s;
}

struct Args
{
    std::map<std::string, std::string> values;
    bool ok = true;

    Args(int argc, char** argv, const std::vector<std::string>& keys)
    {
        for (int i = 1; i < argc; i += 2)
        {
            if (i + 1 >= argc || std::find(keys.begin(), keys.end(), argv[i]) == keys.end())
            {
                ok = false;
                return;
            }
            values[argv[i]] = argv[i + 1];
        }
    }
    std::string text(const std::string& key, const std::string& fallback) const
    {
        const auto v = values.find(key);
        return v == values.end() ? fallback : v->second;
    }
    long number(const std::string& key, long fallback) const
    {
        const auto v = values.find(key);
        return v == values.end() ? fallback : std::strtol(v->second.c_str(), nullptr, 10);
    }
};

juce::File besideProgram(const char* name)
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile(name);
}

const char* endsName(const Checked& c)
{
    return c.onFloor && c.faded ? "floor,faded" : c.onFloor ? "floor" : c.faded ? "faded" : "-";
}

SearchSettings searchSettings(const Args& a)
{
    SearchSettings s;
    s.budget = int(a.number("--budget", 900));
    s.threads = int(std::max(1L, a.number("--threads", 1)));
    s.cachedOnly = a.number("--cached-only", 0) != 0;
    s.cache = besideProgram("corpus-searches");
    s.sources = a.text("--kept-sources", matchSourcesVersion);
    s.thinHz = std::strtod(a.text("--thin-hz", std::to_string(match::thinBandwidthHz)).c_str(), nullptr);
    // Another build's searches are only read: this build's would be kept as theirs.
    s.cachedOnly = s.cachedOnly || s.sources != matchSourcesVersion;
    return s;
}

// The pair check's reading of two loaded clips, as the panel makes it.
void checkClips(const MatchClip& dry, const MatchClip& wet, Checked& c, const Stereo* clean = nullptr)
{
    c.loaded = true;
    c.swapped = match::looksSwapped(dry, wet);
    c.swappedWhenExchanged = match::looksSwapped(wet, dry);
    const double before = threadCpuSeconds();
    c.problem = match::pairProblem(dry, wet, {}, &c.response);
    c.checkCpuSeconds = threadCpuSeconds() - before;
    c.accepted = c.problem.isEmpty();
    c.advice = adviceOf(c.problem);
    c.bandwidthHz = match::dryBandwidthHz(dry.audio);
    match::Options options;
    if (c.response.has_value())
        options.reverbSeconds = c.response->reverbDecay();
    const auto shown =
        match::shownDecay(wet.audio, match::soundEndsSeconds(dry.audio), &dry.audio, &options.reverbSeconds);
    c.shownDb = shown.db;
    c.onFloor = shown.onFloor;
    c.faded = shown.faded;
    const match::EnvelopeAnalyser analyser(wet.audio.sampleRate, 0.01, 0.04);
    const auto tail0 = match::shownTail(wet.audio, analyser, {}, match::soundEndsSeconds(dry.audio),
                                        &dry.audio, &options.reverbSeconds);
    c.endsSeconds = double(tail0.end) / wet.audio.sampleRate;
    for (std::size_t k = 0; k < 9; ++k)
        c.settled += tail0.settled[k] ? '1' : '0';
    if (c.accepted)
    {
        const auto pair = match::analysedPair(dry.audio, wet.audio, options);
        for (std::size_t band = 0; band < 9; ++band)
            c.decayTerm = c.decayTerm || pair.tail.measured(band);
        if (clean != nullptr)
        {
            const auto seconds = pair.tail.seconds();
            const auto& clips = *pair.clips;
            const std::size_t n = clips.dry.left.size();
            Stereo padded = *clean;
            padded.left.resize(n);
            padded.right.resize(n);
            const auto e = clips.coarse.analyse(padded.left.data(), padded.right.data(), n);
            for (std::size_t k = 0; k < 9; ++k)
            {
                if (!pair.tail.measured(k))
                    continue;
                const int from = pair.tail.from[k], to = pair.tail.to[k];
                c.lineFallDb[k] = -pair.tail.slope[k] * double(to - from);
                c.lineSeconds[k] = seconds[k];
                const double mid = 0.5 * double(from + to - 1);
                double sxy = 0.0, sxx = 0.0;
                for (int f = from; f < to && f < e.frames; ++f)
                {
                    sxy += (double(f) - mid) * 10.0 * std::log10(std::max(e.bands[k][std::size_t(f)], 1e-30));
                    sxx += (double(f) - mid) * (double(f) - mid);
                }
                const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
                c.cleanLineSeconds[k] = slope < 0.0 ? -60.0 / (slope * pair.tail.framesPerSecond) : 0.0;
            }
        }
    }
}

// The file encoded as MP3 at a constant bit rate by Debian's lame, as a user's export is, or at
// its highest variable bit rate (V0) where kbps is 0: 24-bit in, the encoder's own defaults
// otherwise. The WAV is removed.
juce::File encodedMp3(const juce::File& wav, int kbps)
{
    const auto mp3 = wav.withFileExtension("mp3");
    mp3.deleteFile();
    const auto how = kbps > 0 ? "--cbr -b " + juce::String(kbps) : juce::String("-V 0");
    const auto command =
        "lame --quiet " + how + " \"" + wav.getFullPathName() + "\" \"" + mp3.getFullPathName() + "\"";
    if (std::system(command.toRawUTF8()) != 0)
        std::printf("lame could not encode %s\n", wav.getFullPathName().toRawUTF8());
    wav.deleteFile();
    return mp3;
}

// The file encoded by Debian's ffmpeg as a user's export is: AAC in .m4a at a constant bit
// rate (its own aac encoder), or Ogg Vorbis at quality 6 (libvorbis); 24-bit in, the rate
// kept. The WAV is removed.
juce::File encodedByFfmpeg(const juce::File& wav, Codec codec, int kbps)
{
    const auto out = wav.withFileExtension(codec == Codec::aac ? "m4a" : "ogg");
    out.deleteFile();
    const auto how = codec == Codec::aac ? "-c:a aac -b:a " + juce::String(kbps) + "k"
                                         : juce::String("-c:a libvorbis -q:a 6");
    const auto command = "ffmpeg -nostdin -loglevel error -y -i \"" + wav.getFullPathName() + "\" " + how +
                         " \"" + out.getFullPathName() + "\"";
    if (std::system(command.toRawUTF8()) != 0)
        std::printf("ffmpeg could not encode %s\n", wav.getFullPathName().toRawUTF8());
    wav.deleteFile();
    return out;
}

// A Debian encoder, installed as the reverbs' packages are when it is missing.
bool haveTool(const char* tool, const char* package)
{
    const auto found = std::string("command -v ") + tool + " > /dev/null 2>&1";
    if (std::system(found.c_str()) == 0)
        return true;
    installPackages({package});
    return std::system(found.c_str()) == 0;
}

Checked check(const Bounce& b, const juce::File& folder, const juce::String& name)
{
    Checked c;
    const int bits = b.codec != Codec::wav ? 24 : b.bits;
    c.dryFile = writeWav(folder.getChildFile(name + "-dry.wav"), b.dry, b.rate, bits, b.monoDry ? 1 : 2);
    c.wetFile = writeWav(folder.getChildFile(name + "-wet.wav"), b.wet, b.rate, bits);
    if (b.codec == Codec::mp3 || b.codec == Codec::mp3V0)
    {
        c.dryFile = encodedMp3(c.dryFile, b.codec == Codec::mp3V0 ? 0 : b.kbps);
        c.wetFile = encodedMp3(c.wetFile, b.codec == Codec::mp3V0 ? 0 : b.kbps);
    }
    else if (b.codec != Codec::wav)
    {
        c.dryFile = encodedByFfmpeg(c.dryFile, b.codec, b.kbps);
        c.wetFile = encodedByFfmpeg(c.wetFile, b.codec, b.kbps);
    }
    MatchClip dry, wet;
    juce::String error;
    if (MatchClip::load(c.dryFile, dry, error) && MatchClip::load(c.wetFile, wet, error))
        checkClips(dry, wet, c, &b.clean);
    return c;
}

// A case's outcome over the seeds, against its limit.
enum class Verdict
{
    within,           // accepted, every judged octave within the limit with every seed, or named
    off,              // accepted, some judged octave off with some seed and not named
    unsearched,       // accepted, not (yet) searched with every seed
    wrongRefusal,     // refused, though honest with 30 dB or more in every judged octave
    rightRefusal,     // refused, and allowed to be: advice fits, and following it helps
    refusedBadAdvice, // refused, but told the wrong thing, or following it does not help
    refusedShort      // refused as shorter than the engine's shortest decay: counted apart
};

// One bounce as the user brings it to the panel: a drawn case, or the same with a refusal's
// advice followed. Its truth, the check's verdict and, per seed, the search as the panel
// reads it (empty, or not done, where not searched).
struct Attempt
{
    Drawn drawn;
    Bounce bounce; // its bounces are dropped once checked; the truth stays
    Checked checked;
    std::vector<Searched> seeds;
    std::vector<bool> asked; // per seed: its search was asked for (found or not)
};

// What the panel does with a bounce on one seed: the check refuses it, the search's result is
// refused after it, or it is applied, every judged octave within its limit, or off only where
// named, or off somewhere not named.
enum class Seen
{
    notSearched,
    pairRefused,
    afterRefused,
    within,
    namedOff,
    off
};

struct SeedOutcome
{
    Seen seen = Seen::notSearched;
    Advice advice = Advice::none;
    double excess = -1e9; // points over the limit in the worst judged octave not named
    juce::String problem; // the refusal's text, whose figures a careful user follows
};

bool refused(const SeedOutcome& o)
{
    return o.seen == Seen::pairRefused || o.seen == Seen::afterRefused;
}

bool applied(const SeedOutcome& o)
{
    return o.seen == Seen::within || o.seen == Seen::namedOff || o.seen == Seen::off;
}

// A user's way on one seed from the case's own outcome: each refusal's advice followed, the
// re-rendered bounce checked and matched with the same seed, up to maxFollowed times.
struct Path
{
    std::vector<SeedOutcome> steps; // the case's own outcome, then each followed bounce's
    bool loop = false;              // told again what it already followed, or advice that changes nothing
    bool stuck = false;             // advice that can't be followed (a reverb shorter than the engine's)
    bool pending = false;           // a followed bounce not searched (yet)
    const SeedOutcome& first() const { return steps.front(); }
    const SeedOutcome& last() const { return steps.back(); }
    // The advice, followed once, gives a result read within its limit where not named. A way
    // that needs more advice after it is followed on only to find loops.
    bool works() const
    {
        return steps.size() == 2 && !loop && !pending &&
               (last().seen == Seen::within || last().seen == Seen::namedOff);
    }
};
constexpr int maxFollowed = 3;

// A case's class, as the issue's tables count them: on one seed, and over the seeds its worst.
enum class Class
{
    within,        // applied, every judged octave within its limit
    afterWorks,    // refused after the search, and its advice followed ends within
    pairFits,      // refused by the pair check, advice that fits, and following it ends within
    shortRefused,  // a reverb shorter than the engine's shortest decay, refused: counted apart
    namedOff,      // applied, off only where named
    refusedHonest, // an honest export that shows enough refused by the pair check
    fails,         // refused, and its advice does not fit or following it does not end within
    off,           // applied, off in a judged octave not named
    notSearched
};

int rank(Class c)
{
    switch (c)
    {
    case Class::within:
        return 0;
    case Class::afterWorks:
    case Class::pairFits:
    case Class::shortRefused:
        return 1;
    case Class::namedOff:
        return 2;
    case Class::refusedHonest:
    case Class::fails:
        return 3;
    case Class::off:
        return 4;
    case Class::notSearched:
        return 5;
    }
    return 5;
}

const char* className(Class c)
{
    switch (c)
    {
    case Class::within:
        return "within";
    case Class::afterWorks:
        return "refused after, works";
    case Class::pairFits:
        return "check refused, fits";
    case Class::shortRefused:
        return "short";
    case Class::namedOff:
        return "named where off";
    case Class::refusedHonest:
        return "REFUSED HONEST";
    case Class::fails:
        return "ADVICE FAILS";
    case Class::off:
        return "OFF, NOT NAMED";
    case Class::notSearched:
        return "not searched";
    }
    return "";
}

// One letter per seed's class, for the per-case lines.
char classLetter(Class c)
{
    switch (c)
    {
    case Class::within:
        return 'w';
    case Class::afterWorks:
        return 'r';
    case Class::pairFits:
        return 'p';
    case Class::shortRefused:
        return 's';
    case Class::namedOff:
        return 'n';
    case Class::refusedHonest:
        return 'H';
    case Class::fails:
        return 'A';
    case Class::off:
        return 'O';
    case Class::notSearched:
        return '?';
    }
    return '?';
}

struct Row : Attempt
{
    std::array<double, octaves> truth{}; // the reverb's own T30 per judged octave
    std::array<double, octaves> limit{};
    std::array<bool, octaves> judged{};
    Verdict verdict = Verdict::unsearched;
    Class worst = Class::notSearched;
    std::vector<Class> classes;        // per seed
    std::vector<Path> paths;           // per seed
    double worstExcess = -1e9;         // points over the limit in its worst unnamed judged octave and seed
    Advice afterAdvice = Advice::none; // of the first seed's refusal after the search
    int namedSeeds = 0;       // judged octave-seeds the panel names as unread
    int judgedSeeds = 0;      // judged octave-seeds searched
    bool readWithin = false;  // every judged octave within its limit on every seed, named or not
    bool cleanUnread = false; // a whole clean export applied off by more than 15 %, and not named
};

// The octave band of a judged octave: 250 Hz is band 2, 1 kHz band 4, 4 kHz band 6.
constexpr std::size_t bandOf(std::size_t k)
{
    return 2 + 2 * k;
}

// How much quieter a careful user makes a floor the refusal's text says hides the tail: what it
// says is missing (the dB the match needs less the dB the tail shows, all of it where the tail
// hardly rises above the floor) and 10 dB more, as such a user would to be sure; 20 dB where
// the text gives no figures.
double quieterDb(const juce::String& problem)
{
    const auto figureAfter = [&](const char* words) {
        const int at = problem.indexOf(words);
        return at < 0 ? -1.0 : problem.substring(at + int(std::strlen(words))).getDoubleValue();
    };
    const double needs = figureAfter("the match needs ");
    if (!(needs > 0.0))
        return 20.0;
    const double shows = problem.contains("hardly rises above") ? 0.0 : figureAfter("shows only ");
    return std::max(needs - std::max(shows, 0.0), 0.0) + 10.0;
}

// The case re-rendered as the advice says: without its fade; rendered longer, whole, and with
// no fade-out (a fade short enough to read as a cut is told so); over a floor quieter by what
// the text says is missing and a margin (quieterDb; a dither floor: at 24-bit, and a 24-bit
// one as floats); at 24-bit; with a sound that stops short (the hits for the tom, the ringing
// phrase with a 0.1 s release). Where the case holds nothing the advice could change, it is
// the same case. Nothing where the advice can't be followed (a reverb shorter than the
// engine's shortest decay).
std::optional<Drawn> followedAs(const Drawn& d, Advice a, const juce::String& problem)
{
    Drawn f = d;
    const bool dithered = d.family == Family::dither || d.family == Family::ditherFloor;
    const auto moreBits = [&] {
        if (dithered || d.codec != Codec::wav)
        {
            f.bits = d.bits == 24 ? 32 : 24;
            f.kbps = 0;
            f.codec = Codec::wav;
        }
    };
    switch (a)
    {
    case Advice::fade:
        if (d.family == Family::fade)
            f.family = Family::clean;
        else if (d.family == Family::floorFade)
        {
            f.family = Family::floor;
            f.endsAfter = -1.0;
            // Told of the fade where the tail before it holds a level, the refusal also says
            // what helps where a floor shows once the fade is gone: a careful user does both.
            if (problem.contains("noise floor"))
                f.floorDb += quieterDb(problem);
        }
        break;
    case Advice::cut:
        if (d.family == Family::cut)
        {
            f.family = d.after == After::floor ? Family::floor : Family::clean;
            f.endsAfter = -1.0;
        }
        else if (d.family == Family::floor)
            f.endsAfter = -1.0;
        else if (d.family == Family::fade)
            f.family = Family::clean;
        else if (d.family == Family::floorFade)
        {
            f.family = Family::floor;
            f.endsAfter = -1.0;
        }
        else if (d.family == Family::slowStop)
            f.family = Family::cleanSlow;
        else if (dithered)
            f.trimSeconds = 1000.0;
        break;
    case Advice::floor:
        if (d.family == Family::floor || d.family == Family::noisySource || d.family == Family::floorFade ||
            (d.family == Family::cut && d.after == After::floor))
            f.floorDb += quieterDb(problem);
        else if (dithered)
            moreBits();
        break;
    case Advice::bits:
        moreBits();
        break;
    case Advice::ring:
        // A played note let go and damped at once: 60 dB in 50 ms.
        if (played(d.sound))
            f.ringSeconds = 0.05;
        else if (d.sound == Sound::ringing)
            f.ringSeconds = 0.1;
        else if (d.sound == Sound::tom)
        {
            f.sound = Sound::hits;
            f.ringSeconds = 0.0;
        }
        if (d.family == Family::dryCut)
            f.family = Family::ringing;
        break;
    default:
        return std::nullopt;
    }
    return f;
}

// Every drawn parameter that shapes a case's bounces: the same key, the same bounces.
std::string caseKey(const Drawn& d)
{
    std::string s;
    append(s, "%d %zu %d %.17g %.17g %.17g %.17g %.17g %d %d %d %.17g %u", int(d.family), d.setting,
           int(d.floor), d.floorDb, d.endsAfter, d.depthDb, d.fadeSeconds, d.fadeDelay, int(d.shape),
           int(d.after), d.bits, d.trimSeconds, unsigned(d.noiseSeed));
    append(s, " %d %.17g %.17g %d %.17g %d %.17g %d %d", int(d.sound), d.ringSeconds, d.dryCutDb,
           d.dryCutSilence ? 1 : 0, d.stopSeconds, d.kbps, d.rate, int(d.codec), d.monoDry ? 1 : 0);
    return s;
}

bool sameCase(const Drawn& a, const Drawn& b)
{
    return a.family == b.family && a.endsAfter == b.endsAfter && a.floorDb == b.floorDb && a.bits == b.bits &&
           a.kbps == b.kbps && a.codec == b.codec && a.trimSeconds == b.trimSeconds && a.sound == b.sound &&
           a.ringSeconds == b.ringSeconds;
}

// A reverb shorter at 1 kHz than the engine's shortest decay (0.3 s) comes within the 15 % the
// match aims for: one no setting matches.
bool shorterThanEngine(const Row& r)
{
    return r.truth[1] > 0.0 && r.truth[1] < match::shortestMatchedSeconds;
}

Advice expectedAdvice(const Drawn& d)
{
    switch (d.family)
    {
    case Family::fade:
        return Advice::fade;
    case Family::cut:
        return Advice::cut;
    default:
        return Advice::floor;
    }
}

// Whether a refusal's advice fits the case's kind. A tail faded out over its floor may be told of
// the fade. A tail cut and followed by a floor that would
// itself leave less than an honest export must show in some judged octave is limited by both:
// the floor's advice fits as well as the cut's, since the uncut export would still be refused.
// The dry sound's ring may hide any bounce's decay: whether that advice fits is up to following
// it. A source that rings on has no fade, cut or floor; a slow tail stopped early none but its
// early end; a 16-bit export's floor is its dither, which more bits lower and a louder reverb
// does not.
bool adviceFits(const Row& r, Advice given)
{
    if (given == Advice::ring)
        return true;
    switch (r.drawn.family)
    {
    case Family::ringing:
    case Family::dryCut:
    case Family::shortReverb:
        return false;
    case Family::slowStop:
        return given == Advice::cut;
    case Family::ditherFloor:
        return given == Advice::bits;
    case Family::dither:
        return given == Advice::floor || given == Advice::bits;
    case Family::mp3:
    case Family::cleanMp3Rate:
        return given == Advice::floor || given == Advice::bits;
    default:
        break;
    }
    if (given == expectedAdvice(r.drawn))
        return true;
    // A fade is told wherever it begins, with the floor's help for where one shows once the fade
    // is gone: followed, the export without the fade is told of its floor if it still needs it.
    if (r.drawn.family == Family::floorFade && given == Advice::fade)
        return true;
    return r.drawn.family == Family::cut && r.drawn.after == After::floor && given == Advice::floor &&
           std::any_of(r.bounce.floorSpan.begin(), r.bounce.floorSpan.end(),
                       [](double s) { return s < mustAcceptSpanDb; });
}

bool adviceFits(const Row& r)
{
    return adviceFits(r, r.checked.advice);
}

bool mustAccept(const Row& r)
{
    if (!honest(r.drawn.family))
        return false;
    return std::all_of(r.bounce.span.begin(), r.bounce.span.end(),
                       [](double s) { return s >= mustAcceptSpanDb; });
}

// Which of the check's rules a case that went wrong points at.
const char* pointsAt(const Row& r)
{
    const Family f = r.drawn.family;
    if (r.checked.accepted && r.afterAdvice != Advice::none)
        return "advice after the search";
    if (!r.checked.accepted && r.checked.advice == Advice::shorter)
        return "short reverb";
    if (r.verdict == Verdict::refusedBadAdvice &&
        adviceFits(r, r.checked.accepted ? r.afterAdvice : r.checked.advice))
        return "advice that does not help";
    if (r.checked.accepted)
    {
        // A whole export, or an honest one that shows 30 dB in every octave, is matched as
        // the search matches clean bounces: what is off there is the search's own, or an
        // octave it should have named.
        if (wholeAndClean(f))
            return "unnamed octave";
        if (!r.checked.decayTerm)
            return "decay gate";
        if (f == Family::fade || f == Family::floorFade)
            return "fade finder start";
        if (f == Family::cut)
            return "cut threshold";
        return mustAccept(r) ? "search spread" : "floor threshold";
    }
    if (r.checked.advice == Advice::fade && f != Family::fade)
        return "fade finder start";
    if (f == Family::fade)
        return "fade advice";
    if (f == Family::cut)
        return "cut advice";
    if (f == Family::slowStop)
        return r.checked.advice == Advice::floor ? "steady test" : "cut advice";
    if (f == Family::ditherFloor)
        return "dither advice";
    if (f == Family::ringing || f == Family::dryCut)
        return "ringing source";
    return "floor threshold";
}

// The families whose clean bounce sets other cases' limits: one per setting and rate.
bool cleanFamily(Family f)
{
    return f == Family::clean || f == Family::cleanMp3Rate || f == Family::cleanSlow ||
           f == Family::cleanShort;
}

// A setting's clean bounce: the hits, whole, as floats.
bool cleanRowCase(const Drawn& d)
{
    return cleanFamily(d.family) && d.sound == Sound::hits && d.codec == Codec::wav;
}

// The clean row whose errors set a case's limit: its setting's clean bounce at its rate (an
// MP3's, AAC's or Vorbis's at the rate it was made at).
const Row* cleanRowOf(const Drawn& d, const std::vector<Row>& rows)
{
    for (const auto& other : rows)
        if (cleanRowCase(other.drawn) && other.drawn.setting == d.setting && other.drawn.rate == d.rate)
            return &other;
    return nullptr;
}

// Which octaves of a bounce are judged, and their limits. An altered bounce, once accepted, is
// applied as a decay in every octave; an honest one is judged where it shows 25 dB or more.
struct Judging
{
    std::array<bool, octaves> judged{};
    std::array<double, octaves> limit{};
};

Judging judging(const Attempt& a, const std::vector<Row>& rows)
{
    Judging j;
    const bool clean = cleanRowCase(a.drawn);
    const Row* cleanRow = clean ? nullptr : cleanRowOf(a.drawn, rows);
    for (std::size_t k = 0; k < octaves; ++k)
    {
        j.judged[k] = !honest(a.drawn.family) || a.bounce.span[k] >= judgedSpanDb;
        double cleanLargest = 0.0;
        if (cleanRow != nullptr)
            for (const auto& s : cleanRow->seeds)
                cleanLargest = std::max(cleanLargest, std::abs(errorOf(s, cleanRow->truth, k)));
        j.limit[k] = std::max(15.0, clean ? 15.0 : cleanLargest + 5.0);
    }
    return j;
}

// What the panel does with the bounce on seed s (0-based).
SeedOutcome outcomeOn(const Attempt& a, std::size_t s, const Judging& j,
                      const std::array<double, octaves>& truth)
{
    SeedOutcome o;
    if (!a.checked.loaded)
        return o;
    if (!a.checked.accepted)
    {
        o.seen = Seen::pairRefused;
        o.advice = a.checked.advice;
        o.problem = a.checked.problem;
        return o;
    }
    if (s >= a.seeds.size() || !a.seeds[s].done)
        return o;
    const auto& x = a.seeds[s];
    if (x.problem.isNotEmpty())
    {
        o.seen = Seen::afterRefused;
        o.advice = adviceOf(x.problem);
        o.problem = x.problem;
        return o;
    }
    bool namedOff = false;
    for (std::size_t k = 0; k < octaves; ++k)
    {
        if (!j.judged[k])
            continue;
        const double e = std::abs(errorOf(x, truth, k));
        if (x.named[bandOf(k)])
            namedOff = namedOff || e > j.limit[k];
        else
            o.excess = std::max(o.excess, e - j.limit[k]);
    }
    o.seen = o.excess > 0.0 ? Seen::off : namedOff ? Seen::namedOff : Seen::within;
    return o;
}

// A refusal's class on one seed: a reverb shorter than the engine's shortest decay counts
// apart, whatever it is told; an honest export showing 30 dB in every judged octave must not
// be refused by the check for a fade, cut or floor; otherwise the advice must fit the case's
// kind, and following it once must give a result read within its limit where not named. Advice that the
// reverb is shorter than the engine's given to one that is not fails.
Class refusalClass(const Row& r, const Path& p)
{
    if (shorterThanEngine(r))
        return Class::shortRefused;
    const bool pair = p.first().seen == Seen::pairRefused;
    if (p.first().advice == Advice::shorter)
        return Class::fails;
    if (pair && mustAccept(r) && p.first().advice != Advice::ring)
        return Class::refusedHonest;
    if (p.pending)
        return Class::notSearched;
    if (!adviceFits(r, p.first().advice) || !p.works())
        return Class::fails;
    return pair ? Class::pairFits : Class::afterWorks;
}

Class seedClass(const Row& r, const Path& p)
{
    switch (p.first().seen)
    {
    case Seen::notSearched:
        return Class::notSearched;
    case Seen::within:
        return Class::within;
    case Seen::namedOff:
        return Class::namedOff;
    case Seen::off:
        return Class::off;
    default:
        return refusalClass(r, p);
    }
}

// The case judged over its seeds' paths: each seed's class, the worst of them, and the old
// tables' verdict from it.
void judge(Row& r, const std::vector<Row>& rows, int seeds)
{
    const auto j = judging(r, rows);
    r.judged = j.judged;
    r.limit = j.limit;
    r.classes.clear();
    r.worst = r.paths.empty() ? Class::notSearched : Class::within;
    for (const auto& p : r.paths)
    {
        const Class c = seedClass(r, p);
        r.classes.push_back(c);
        if (rank(c) > rank(r.worst))
            r.worst = c;
        if (applied(p.first()))
            r.worstExcess = std::max(r.worstExcess, p.first().excess);
        if (p.first().seen == Seen::afterRefused && r.afterAdvice == Advice::none)
            r.afterAdvice = p.first().advice;
    }
    switch (r.worst)
    {
    case Class::within:
    case Class::namedOff:
        r.verdict = Verdict::within;
        break;
    case Class::off:
        r.verdict = Verdict::off;
        break;
    case Class::afterWorks:
    case Class::pairFits:
        r.verdict = Verdict::rightRefusal;
        break;
    case Class::shortRefused:
        r.verdict = Verdict::refusedShort;
        break;
    case Class::refusedHonest:
        r.verdict = Verdict::wrongRefusal;
        break;
    case Class::fails:
        r.verdict = Verdict::refusedBadAdvice;
        break;
    case Class::notSearched:
        r.verdict = Verdict::unsearched;
        break;
    }
    // Every seed's result, applied or not, against the limits: how often the panel names an
    // octave it reads well.
    const bool all = r.checked.accepted && int(r.seeds.size()) == seeds && seeds > 0 &&
                     std::all_of(r.seeds.begin(), r.seeds.end(), [](const Searched& s) { return s.done; });
    r.readWithin = all;
    if (!all)
        return;
    for (std::size_t s = 0; s < r.seeds.size(); ++s)
        for (std::size_t k = 0; k < octaves; ++k)
            if (r.judged[k])
            {
                const double e = std::abs(errorOf(r.seeds[s], r.truth, k));
                const bool named = r.seeds[s].named[bandOf(k)];
                ++r.judgedSeeds;
                r.namedSeeds += named ? 1 : 0;
                r.readWithin = r.readWithin && e <= r.limit[k];
                r.cleanUnread = r.cleanUnread || (wholeAndClean(r.drawn.family) && s < r.paths.size() &&
                                                  applied(r.paths[s].first()) && e > 15.0 && !named);
            }
}

const char* verdictName(Verdict v)
{
    switch (v)
    {
    case Verdict::within:
        return "within";
    case Verdict::off:
        return "OFF";
    case Verdict::unsearched:
        return "not searched";
    case Verdict::wrongRefusal:
        return "REFUSED HONEST";
    case Verdict::rightRefusal:
        return "refused, fits";
    case Verdict::refusedBadAdvice:
        return "refused, ADVICE";
    case Verdict::refusedShort:
        return "refused, short";
    }
    return "";
}

// Per seed, the judged octaves the panel names as unread ("n" per octave, "-" where not):
// "-n-/---/---".
std::string namedText(const Row& r)
{
    std::string s;
    for (const auto& seed : r.seeds)
    {
        if (!s.empty())
            s += '/';
        for (std::size_t k = 0; k < octaves; ++k)
            s += seed.named[bandOf(k)] ? 'n' : '-';
    }
    return s.empty() ? "-" : s;
}

// What following a refusal's advice gave.
const char* seenName(const SeedOutcome& o)
{
    switch (o.seen)
    {
    case Seen::notSearched:
        return "not searched";
    case Seen::pairRefused:
        return "check";
    case Seen::afterRefused:
        return "after";
    case Seen::within:
        return "within";
    case Seen::namedOff:
        return "named off";
    case Seen::off:
        return "OFF";
    }
    return "";
}

std::string stepText(const SeedOutcome& o)
{
    return refused(o) ? std::string(seenName(o)) + " " + adviceNames[int(o.advice)] : seenName(o);
}

// What following a refusal's advice gave on one seed: "check fade > within", "after ring >
// check cut LOOP".
std::string pathText(const Path& p)
{
    if (p.steps.empty())
        return "-";
    std::string s;
    for (const auto& o : p.steps)
        s += (s.empty() ? "" : " > ") + stepText(o);
    if (p.loop)
        s += " LOOP";
    if (p.stuck)
        s += " (not followed)";
    if (p.pending && p.steps.size() > 1)
        s += " (not searched)";
    return s;
}

// Every seed's path where any was refused, "1: ...; 2: ..."; "-" where none was.
std::string followedText(const Row& r)
{
    std::string s;
    for (std::size_t i = 0; i < r.paths.size(); ++i)
        if (refused(r.paths[i].first()))
            append(s, "%s%zu: %s", s.empty() ? "" : "; ", i + 1, pathText(r.paths[i]).c_str());
    return s.empty() ? "-" : s;
}

std::string classesText(const Row& r)
{
    std::string s;
    for (const Class c : r.classes)
        s += classLetter(c);
    return s.empty() ? "-" : s;
}

std::string errorsText(const Row& r)
{
    std::string s;
    for (std::size_t k = 0; k < octaves; ++k)
    {
        append(s, " |");
        for (const auto& seed : r.seeds)
        {
            const double e = errorOf(seed, r.truth, k);
            if (std::isnan(e))
                append(s, "    -");
            else
                append(s, " %+4.0f", e);
        }
        append(s, " %s%3.0f", r.judged[k] ? "<=" : "  ", r.limit[k]);
    }
    return s;
}

void printRow(const Row& r, const std::vector<Setting>& settings)
{
    const auto& d = r.drawn;
    std::printf("%3d %-13s %-26s %-48s %5.2f s | %4.0f %4.0f %4.0f dB %-7s | %-8s %5.1f dB %-11s %-5s %-5s",
                d.id, familyName(d.group), settings[d.setting].name.c_str(), parameters(d).c_str(),
                r.bounce.at, r.bounce.span[0], r.bounce.span[1], r.bounce.span[2],
                honest(d.family) ? (mustAccept(r) ? "honest!" : "honest") : "altered",
                r.checked.loaded ? (r.checked.accepted ? "accepted" : "refused") : "no load",
                r.checked.shownDb, endsName(r.checked), adviceNames[int(r.checked.advice)],
                r.checked.accepted ? (r.checked.decayTerm ? "decay" : "plain") : "");
    if (!r.seeds.empty())
        std::printf("%s | named %s", errorsText(r).c_str(), namedText(r).c_str());
    std::printf(" | %s (%s; per seed %s)", verdictName(r.verdict), className(r.worst),
                classesText(r).c_str());
    if (const auto f = followedText(r); f != "-")
        std::printf(", followed: %s", f.c_str());
    std::printf("\n");
}

bool anyOf(const std::vector<Row>& rows, Family f)
{
    return std::any_of(rows.begin(), rows.end(), [f](const Row& r) { return r.drawn.group == f; });
}

// The check's reading against the generator's truth. A fade's or a cut's start is read right
// within readStartSeconds (a fade's course bends the tail's line over its first frames and
// an analysis frame is 40 ms long); the dB shown within readDbTolerance of the truth's.
constexpr double readStartSeconds = 0.1;
constexpr double readDbTolerance = 5.0;

// The dB the truth says the bounce shows, as the check counts its own: over the judged
// octaves that carry the tail (their top within 10 dB of the loudest one's, or of the next
// loudest's where one stands more than 10 dB above both others), the most any leaves above
// its floor or end, from 0 to 60.
double truthDb(const Bounce& b)
{
    std::array<double, octaves> top = b.top;
    std::sort(top.begin(), top.end());
    const double reference = top[octaves - 2] < top[octaves - 1] - 10.0 ? top[octaves - 2] : top[octaves - 1];
    double most = 0.0;
    for (std::size_t k = 0; k < octaves; ++k)
        if (b.top[k] >= reference - 10.0)
            most = std::max(most, std::clamp(b.span[k], 0.0, 60.0));
    return most;
}

bool startReadRight(const Row& r)
{
    const auto& c = r.checked;
    const bool near = std::abs(c.endsSeconds - r.bounce.at) <= readStartSeconds;
    switch (r.drawn.family)
    {
    case Family::fade:
    case Family::floorFade:
        return c.faded && near;
    case Family::cut:
        return !c.faded && !c.onFloor && near;
    default:
        return !c.faded;
    }
}

void printReading(const std::vector<Row>& rows)
{
    std::printf(
        "\nthe check's reading against the truth: fades found with their start within %.2f s (cuts read "
        "as cuts ending there; honest exports not read as faded), fades read before their start, "
        "the dB shown within %.0f dB of the truth's and the median of shown less truth, refusals with "
        "advice that does not fit, the check's processor time\n",
        readStartSeconds, readDbTolerance);
    std::printf("%-14s %6s %7s %9s %7s %7s %8s %7s %9s\n", "family", "cases", "faded", "start ok", "early",
                "dB ok", "dB off", "ADVICE", "check ms");
    std::array<double, 7> total{};
    std::vector<double> allOff;
    for (const Family f : families)
    {
        if (!anyOf(rows, f))
            continue;
        std::array<double, 7> n{};
        std::vector<double> off;
        for (const auto& r : rows)
        {
            if (r.drawn.group != f || !r.checked.loaded)
                continue;
            const auto& c = r.checked;
            const double d = c.shownDb - truthDb(r.bounce);
            n[0] += 1;
            n[1] += c.faded ? 1 : 0;
            n[2] += startReadRight(r) ? 1 : 0;
            n[3] += c.faded && c.endsSeconds < r.bounce.at - readStartSeconds ? 1 : 0;
            n[4] += std::abs(d) <= readDbTolerance ? 1 : 0;
            n[5] += !c.accepted && !adviceFits(r) && !mustAccept(r) ? 1 : 0;
            n[6] += 1e3 * c.checkCpuSeconds;
            off.push_back(d);
        }
        for (std::size_t i = 0; i < n.size(); ++i)
            total[i] += n[i];
        allOff.insert(allOff.end(), off.begin(), off.end());
        std::printf("%-14s %6.0f %7.0f %9.0f %7.0f %7.0f %+8.1f %7.0f %9.0f\n", familyName(f), n[0], n[1],
                    n[2], n[3], n[4], median(off), n[5], n[6]);
    }
    std::printf("%-14s %6.0f %7.0f %9.0f %7.0f %7.0f %+8.1f %7.0f %9.0f\n", "all", total[0], total[1],
                total[2], total[3], total[4], median(allOff), total[5], total[6]);

    // What a single threshold on the dB shown would do: honest exports it refuses (and of those,
    // the ones showing 30 dB or more in every judged octave, which must be accepted), and
    // altered ones it lets through (a faded one is refused whatever it shows under it).
    constexpr std::array<double, 4> thresholds{20.0, 25.0, 30.0, 35.0};
    std::printf(
        "\nat a threshold of: honest refused (of them showing %.0f dB in every judged octave) / altered "
        "accepted\n%-14s",
        mustAcceptSpanDb, "family");
    for (const double t : thresholds)
        std::printf(" %12.0f dB", t);
    std::printf("\n");
    for (const Family f : families)
    {
        // The third and fourth streams' families mix honest exports and altered ones.
        if (!anyOf(rows, f) || f >= Family::cleanShapes)
            continue;
        std::printf("%-14s", familyName(f));
        for (const double t : thresholds)
        {
            int refused = 0, must = 0, accepted = 0;
            for (const auto& r : rows)
            {
                if (r.drawn.group != f || !r.checked.loaded)
                    continue;
                const bool passes = r.checked.shownDb >= t;
                if (honest(f) && !passes)
                {
                    ++refused;
                    must += mustAccept(r) ? 1 : 0;
                }
                accepted += !honest(f) && passes ? 1 : 0;
            }
            if (honest(f))
                std::printf(" %9d (%d)", refused, must);
            else
                std::printf(" %12d", accepted);
        }
        std::printf("\n");
    }
}

void writeTsv(const std::vector<Row>& rows, const std::vector<Setting>& settings, int seeds,
              const std::string& path)
{
    std::ofstream out(path);
    out << "id\tfamily\tsetting\tparameters\tat_s\tspan_250\tspan_1k\tspan_4k\thonest\tmust_"
           "accept\taccepted\tshown_"
           "db\tends\tadvice\tdecay_term\tt30_250\tt30_1k\tt30_4k";
    out << tsvErrorColumns(seeds);
    out << "\tlimit_250\tlimit_1k\tlimit_4k\tjudged\toutcome\tworst_over_limit\tpoints_at\tcpu_s\ttruth_"
           "db\tread_"
           "end_s\tcheck_cpu_s\tsettled\tnamed_per_seed\tafter_search_advice\tfollowed\tproblem\tclass\t"
           "class_per_seed\trenders\tsearches_per_seed\tfirst_cpu_s\treading_cpu_s\tdry_hz_250\t"
           "dry_hz_1k\tdry_hz_4k\tresponse_read\tsettled_per_seed\n";
    for (const auto& r : rows)
    {
        const auto& d = r.drawn;
        std::string line;
        append(line, "%d\t%s\t%s\t%s\t%.3f\t%.1f\t%.1f\t%.1f\t%d\t%d\t%d\t%.1f\t%s\t%s\t%d\t%.3f\t%.3f\t%.3f",
               d.id, familyName(d.group), settings[d.setting].name.c_str(), parameters(d).c_str(),
               r.bounce.at, r.bounce.span[0], r.bounce.span[1], r.bounce.span[2], honest(d.family) ? 1 : 0,
               mustAccept(r) ? 1 : 0, r.checked.accepted ? 1 : 0, r.checked.shownDb, endsName(r.checked),
               adviceNames[int(r.checked.advice)], r.checked.decayTerm ? 1 : 0, r.truth[0], r.truth[1],
               r.truth[2]);
        double cpu = 0.0;
        int timed = 0;
        appendTsvErrors(line, r.seeds, r.truth, seeds);
        for (const auto& s : r.seeds)
            if (s.done && !std::isnan(s.cpuSeconds))
            {
                cpu += s.cpuSeconds;
                ++timed;
            }
        std::string judged;
        for (std::size_t k = 0; k < octaves; ++k)
            judged += r.judged[k] ? "1" : "0";
        append(line, "\t%.0f\t%.0f\t%.0f\t%s\t%s\t", r.limit[0], r.limit[1], r.limit[2], judged.c_str(),
               verdictName(r.verdict));
        if (r.verdict == Verdict::off || r.verdict == Verdict::within)
            append(line, "%.1f", r.worstExcess);
        append(line, "\t%s\t",
               r.verdict == Verdict::within || r.verdict == Verdict::rightRefusal ? "" : pointsAt(r));
        if (timed > 0)
            append(line, "%.1f", cpu / timed);
        append(line, "\t%.1f\t%.3f\t%.4f\t%s", truthDb(r.bounce), r.checked.endsSeconds,
               r.checked.checkCpuSeconds, r.checked.settled.c_str());
        // Per seed: the advice of a refusal after the search, and the panel's text.
        std::string after, problems;
        for (const auto& seed : r.seeds)
        {
            after += (after.empty() ? "" : "/") + std::string(adviceNames[int(adviceOf(seed.problem))]);
            if (seed.problem.isNotEmpty())
                problems += (problems.empty() ? "" : " / ") + seed.problem.toStdString();
        }
        const std::string problem = r.checked.accepted ? problems : r.checked.problem.toStdString();
        int evaluations = 0, searches = 0;
        for (const auto& seed : r.seeds)
            if (seed.done)
            {
                evaluations += seed.result.evaluations;
                ++searches;
            }
        append(line, "\t%s\t%s\t%s\t", namedText(r).c_str(), after.empty() ? "-" : after.c_str(),
               followedText(r).c_str());
        out << line << problem << "\t" << className(r.worst) << "\t" << classesText(r) << "\t";
        if (searches > 0)
            out << evaluations / searches;
        // Per seed how many searches its match ran, what its first search alone and settling and
        // reading them together cost (means), how far the dry sound spreads in each judged
        // octave, the octave bands the check's response reads, and per seed the judged octaves
        // settled on it.
        std::string counts, settledText;
        double first = 0.0, reading = 0.0;
        for (const auto& seed : r.seeds)
        {
            counts += (counts.empty() ? "" : "/") + std::to_string(seed.searches);
            if (!settledText.empty())
                settledText += '/';
            for (std::size_t k = 0; k < octaves; ++k)
                settledText += seed.result.settled[bandOf(k)] ? 's' : '-';
            if (seed.done && !std::isnan(seed.cpuSeconds))
            {
                first += seed.firstCpuSeconds;
                reading += seed.readingCpuSeconds;
            }
        }
        std::string read;
        for (std::size_t k = 0; k < 9; ++k)
            read += r.checked.response.has_value() && r.checked.response->reverbSeconds(k) > 0.0 ? '1' : '0';
        std::string tail;
        append(tail, "\t%s\t", counts.empty() ? "-" : counts.c_str());
        if (timed > 0)
            append(tail, "%.1f\t%.2f", first / timed, reading / timed);
        else
            tail += "\t";
        append(tail, "\t%.1f\t%.1f\t%.1f\t%s\t%s", r.checked.bandwidthHz[bandOf(0)],
               r.checked.bandwidthHz[bandOf(1)], r.checked.bandwidthHz[bandOf(2)], read.c_str(),
               settledText.empty() ? "-" : settledText.c_str());
        out << tail << "\n";
    }
}

// Per family: how many are accepted and read within their limit (octaves the panel names
// excused), accepted and off, have judged octaves named (cases, and octave-seeds), are refused
// though honest, refused with advice that fits and helps, refused with advice that does not;
// refusals as shorter than the engine's shortest decay apart; the check's fades read; whole
// clean exports read off by more than 15 % and neither refused nor named.
void printSummary(const std::vector<Row>& rows, bool searched)
{
    std::printf("\n%-14s %6s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "family", "cases", "accepted",
                "within", "off", "named", "named", "REFUSED", "refused", "wrong", "refused", "read as",
                "clean");
    std::printf("%-14s %6s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "", "", "", "limit", "limit",
                "cases", "oct-seed", "honest", "fits", "ADVICE", "short", "faded", "UNREAD");
    std::array<int, 12> total{};
    const auto line = [&](const char* name, const std::array<int, 12>& n) {
        const auto figure = [&](int v) { return searched ? std::to_string(v) : std::string("-"); };
        std::printf("%-14s %6d %8d %8s %8s %8s %8s %8d %8d %8d %8d %8d %8s\n", name, n[0], n[1],
                    figure(n[2]).c_str(), figure(n[3]).c_str(), figure(n[4]).c_str(), figure(n[5]).c_str(),
                    n[6], n[7], n[8], n[9], n[10], figure(n[11]).c_str());
    };
    for (const Family f : families)
    {
        if (!anyOf(rows, f))
            continue;
        std::array<int, 12> n{};
        for (const auto& r : rows)
        {
            if (r.drawn.group != f)
                continue;
            ++n[0];
            n[1] += r.checked.accepted && r.afterAdvice == Advice::none ? 1 : 0;
            n[2] += r.verdict == Verdict::within ? 1 : 0;
            n[3] += r.verdict == Verdict::off ? 1 : 0;
            n[4] += r.namedSeeds > 0 ? 1 : 0;
            n[5] += r.namedSeeds;
            n[6] += r.verdict == Verdict::wrongRefusal ? 1 : 0;
            n[7] += r.verdict == Verdict::rightRefusal ? 1 : 0;
            n[8] += r.verdict == Verdict::refusedBadAdvice ? 1 : 0;
            n[9] += r.verdict == Verdict::refusedShort ? 1 : 0;
            n[10] += r.checked.faded ? 1 : 0;
            n[11] += r.cleanUnread ? 1 : 0;
        }
        for (std::size_t i = 0; i < n.size(); ++i)
            total[i] += n[i];
        line(familyName(f), n);
    }
    line("all", total);
    int afterSearch = 0;
    for (const auto& r : rows)
        afterSearch += r.afterAdvice != Advice::none ? 1 : 0;
    std::printf("(accepted counts the check's acceptances that no seed's search refused after; %d refused "
                "after the search on some seed; within, off and the refusals are each case's worst seed)\n",
                afterSearch);
}

void printGoals(const std::vector<Row>& rows, bool searched)
{
    int must = 0, mustWithin = 0, mustOff = 0, mustRefused = 0, less = 0, lessAccepted = 0,
        lessFloorAdvice = 0;
    for (const auto& r : rows)
    {
        if (!honest(r.drawn.family))
            continue;
        if (mustAccept(r))
        {
            ++must;
            mustWithin += r.verdict == Verdict::within ? 1 : 0;
            mustOff += r.verdict == Verdict::off ? 1 : 0;
            mustRefused += r.checked.accepted ? 0 : 1;
        }
        else
        {
            ++less;
            lessAccepted += r.checked.accepted ? 1 : 0;
            lessFloorAdvice += !r.checked.accepted && r.checked.advice == Advice::floor ? 1 : 0;
        }
    }
    std::printf("\nhonest exports showing %.0f dB or more in every judged octave: %d; refused %d",
                mustAcceptSpanDb, must, mustRefused);
    if (searched)
        std::printf(", accepted and within the limit %d, accepted and off %d", mustWithin, mustOff);
    std::printf(
        "\nhonest exports showing less in some octave: %d; accepted %d, refused with the floor's advice %d, "
        "refused otherwise %d\n",
        less, lessAccepted, lessFloorAdvice, less - lessAccepted - lessFloorAdvice);
    // Every pair as exported, and the same pair with its files in each other's boxes.
    int loaded = 0, takenForSwapped = 0, exchangedTold = 0;
    std::string swappedIds;
    for (const auto& r : rows)
        if (r.checked.loaded)
        {
            ++loaded;
            takenForSwapped += r.checked.swapped ? 1 : 0;
            exchangedTold += r.checked.swappedWhenExchanged ? 1 : 0;
            if (r.checked.swapped)
                swappedIds += " " + std::to_string(r.drawn.id);
        }
    std::printf("boxes look swapped: %d of %d pairs as exported (%s); %d of them with the files exchanged\n",
                takenForSwapped, loaded, swappedIds.empty() ? "none" : swappedIds.c_str() + 1, exchangedTold);
    if (!searched)
        return;
    // No loss elsewhere: the clean bounces' median error over the seeds, and the processor
    // time of a match.
    std::array<std::vector<double>, octaves> medians;
    int cleanWithin = 0, cleans = 0;
    for (const auto& r : rows)
    {
        if (r.drawn.group != Family::clean)
            continue;
        ++cleans;
        bool ok = true;
        for (std::size_t k = 0; k < octaves; ++k)
        {
            std::vector<double> e;
            for (const auto& s : r.seeds)
                e.push_back(errorOf(s, r.truth, k));
            const double m = median(e);
            medians[k].push_back(std::abs(m));
            ok = ok && std::abs(m) <= 15.0;
        }
        cleanWithin += ok ? 1 : 0;
    }
    std::printf(
        "clean bounces: %d of %d within 15 %% in every octave on the median over the seeds; median of "
        "|median error|",
        cleanWithin, cleans);
    for (std::size_t k = 0; k < octaves; ++k)
        std::printf(" %s %.1f %%", octaveNames[k], median(medians[k]));
    std::printf("\n");
    std::vector<double> cpu;
    for (const auto& r : rows)
        for (const auto& s : r.seeds)
            if (s.done && !std::isnan(s.cpuSeconds))
                cpu.push_back(s.cpuSeconds);
    double sum = 0.0;
    for (const double c : cpu)
        sum += c;
    if (!cpu.empty())
        std::printf("processor time per match: mean %.1f s, median %.1f s over %zu searches\n",
                    sum / double(cpu.size()), median(cpu), cpu.size());

    std::string unread;
    int unreadCount = 0;
    for (const auto& r : rows)
        if (r.cleanUnread)
        {
            append(unread, " %d", r.drawn.id);
            ++unreadCount;
        }
    std::printf("whole clean exports read off by more than 15 %% in a judged octave on some seed, neither "
                "refused nor named there: %d%s%s\n",
                unreadCount, unreadCount > 0 ? ", ids" : "", unread.c_str());
}

// Per family, each case in its worst class over the seeds, as the issue's tables count them.
void printClasses(const std::vector<Row>& rows)
{
    constexpr std::array<Class, 9> order{Class::within,       Class::off,           Class::namedOff,
                                         Class::afterWorks,   Class::fails,         Class::pairFits,
                                         Class::shortRefused, Class::refusedHonest, Class::notSearched};
    std::printf(
        "\neach case in its worst class over the seeds: applied within; applied, off, nothing named; "
        "named where off; refused after the search, advice works; refused (check or after), advice "
        "fails; pair check refused, advice fits; short (a reverb shorter than the engine's, refused); "
        "refused though honest; not searched\n");
    std::printf("%-14s %6s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "family", "cases", "within", "OFF",
                "named", "after", "ADVICE", "check", "short", "REFUSED", "not");
    std::printf("%-14s %6s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "", "", "", "unnamed", "where off",
                "works", "FAILS", "fits", "", "honest", "searched");
    std::array<int, order.size()> total{};
    int totalCases = 0;
    const auto line = [](const char* name, int cases, const std::array<int, order.size()>& n) {
        std::printf("%-14s %6d", name, cases);
        for (const int v : n)
            std::printf(" %8d", v);
        std::printf("\n");
    };
    for (const Family f : families)
    {
        if (!anyOf(rows, f))
            continue;
        std::array<int, order.size()> n{};
        int cases = 0;
        for (const auto& r : rows)
            if (r.drawn.group == f)
            {
                ++cases;
                ++n[std::size_t(std::find(order.begin(), order.end(), r.worst) - order.begin())];
            }
        for (std::size_t i = 0; i < n.size(); ++i)
            total[i] += n[i];
        totalCases += cases;
        line(familyName(f), cases, n);
    }
    line("all", totalCases, total);
}

// Whether every seed of the case was searched (and read), so that its figures are whole.
bool searchedOnEverySeed(const Row& r, int seeds)
{
    return seeds > 0 && int(r.paths.size()) == seeds &&
           std::all_of(r.paths.begin(), r.paths.end(),
                       [](const Path& p) { return p.first().seen != Seen::notSearched; });
}

// The figures the issue's "Done when" asks for, over every seed.
void printDoneWhen(const std::vector<Row>& rows, const std::deque<Attempt>& followed,
                   const std::vector<Setting>& settings, int seeds)
{
    if (seeds == 0)
        return;
    std::printf("\nover seeds 1-%d, each seed read as the panel reads it:\n", seeds);

    // Bounces the pair check accepts that are, on every seed, refused after the search or
    // applied within their limit at every judged octave not named.
    int accepted = 0, good = 0, unsearched = 0;
    std::map<std::string, int> badBy;
    for (const auto& r : rows)
    {
        if (!r.checked.accepted)
            continue;
        if (!searchedOnEverySeed(r, seeds))
        {
            ++unsearched;
            continue;
        }
        ++accepted;
        const bool ok = std::all_of(r.paths.begin(), r.paths.end(), [](const Path& p) {
            return p.first().seen == Seen::afterRefused || p.first().seen == Seen::within ||
                   p.first().seen == Seen::namedOff;
        });
        good += ok ? 1 : 0;
        if (!ok)
            ++badBy[familyName(r.drawn.group)];
    }
    std::printf(
        "  accepted by the pair check, and on every seed refused after the search or applied within the "
        "limit wherever not named: %d of %d (%.1f %%; target 95 %%)%s\n",
        good, accepted, accepted > 0 ? 100.0 * good / accepted : 0.0,
        unsearched > 0 ? " (cases not searched on every seed left out)" : "");
    std::string by;
    for (const auto& [family, n] : badBy)
        append(by, "%s%s %d", by.empty() ? "" : ", ", family.c_str(), n);
    if (!by.empty())
        std::printf("    the others, by family: %s\n", by.c_str());

    // Judged octaves of accepted cases read within their limit on every seed (a finite T30
    // error within the limit), and of them those the panel does not read on some seed:
    // namedOctaves on that seed's result, whether it was applied (the octave named to the
    // user) or refused after the search (1 kHz not read is why it was refused).
    int octavesWithin = 0, octavesNamed = 0, octavesNamedRefused = 0, octavesNamedShown = 0, seedsWithin = 0,
        seedsNamed = 0;
    for (const auto& r : rows)
    {
        if (!r.checked.accepted || !searchedOnEverySeed(r, seeds))
            continue;
        for (std::size_t k = 0; k < octaves; ++k)
        {
            if (!r.judged[k])
                continue;
            bool within = true, named = false, namedApplied = false, namedShown = false;
            int namedHere = 0;
            for (std::size_t s = 0; s < r.seeds.size(); ++s)
            {
                const double e = std::abs(errorOf(r.seeds[s], r.truth, k));
                within = within && std::isfinite(e) && e <= r.limit[k];
                const bool n = r.seeds[s].named[bandOf(k)];
                named = named || n;
                const auto& first = r.paths[s].first();
                namedApplied = namedApplied || (n && applied(first));
                // What the user reads: an applied result names its unread octaves; a refusal
                // after the search names 1 kHz, unless it says the reverb is too short.
                namedShown = namedShown || (n && (applied(first) || (first.seen == Seen::afterRefused &&
                                                                     first.advice != Advice::shorter &&
                                                                     bandOf(k) == match::mainDecayBand)));
                namedHere += n ? 1 : 0;
            }
            if (!within)
                continue;
            ++octavesWithin;
            octavesNamed += named ? 1 : 0;
            octavesNamedRefused += named && !namedApplied ? 1 : 0;
            octavesNamedShown += namedShown ? 1 : 0;
            seedsWithin += int(r.seeds.size());
            seedsNamed += namedHere;
        }
    }
    std::printf(
        "  judged octaves read within their limit on every seed, named (not read by the panel) on some "
        "seed: %d of %d (%.1f %%; target 5 %%), %d of them only on seeds refused after the search; "
        "as octave-seeds %d of %d (%.1f %%)\n",
        octavesNamed, octavesWithin, octavesWithin > 0 ? 100.0 * octavesNamed / octavesWithin : 0.0,
        octavesNamedRefused, seedsNamed, seedsWithin,
        seedsWithin > 0 ? 100.0 * seedsNamed / seedsWithin : 0.0);
    std::printf(
        "    named as the panel shows it (an applied result's unread octaves; a refusal after the search, "
        "1 kHz unless the reverb is too short): %d of %d (%.1f %%)\n",
        octavesNamedShown, octavesWithin,
        octavesWithin > 0 ? 100.0 * octavesNamedShown / octavesWithin : 0.0);

    // Results refused after the search on the clean families, reverbs shorter than the
    // engine's apart.
    std::string clean;
    int cleanCases = 0, cleanSeeds = 0, shortSeeds = 0, cleanSearched = 0;
    for (const Family f : families)
    {
        if (!(cleanFamily(f) || f == Family::cleanShapes || f == Family::cleanDecays ||
              f == Family::cleanCodecRate || f == Family::cleanFaust) ||
            !anyOf(rows, f))
            continue;
        int cases = 0, refusedSeeds = 0;
        for (const auto& r : rows)
        {
            if (r.drawn.group != f)
                continue;
            int n = 0;
            for (const auto& p : r.paths)
                n += p.first().seen == Seen::afterRefused ? 1 : 0;
            cleanSearched += r.checked.accepted && searchedOnEverySeed(r, seeds) ? 1 : 0;
            if (shorterThanEngine(r))
            {
                shortSeeds += n;
                continue;
            }
            cases += n > 0 ? 1 : 0;
            refusedSeeds += n;
        }
        append(clean, "%s%s %d (%d)", clean.empty() ? "" : ", ", familyName(f), refusedSeeds, cases);
        cleanCases += cases;
        cleanSeeds += refusedSeeds;
    }
    std::printf(
        "  clean families, results refused after the search (searches, and cases): %d (%d): %s; and %d "
        "of reverbs shorter than the engine's; %d clean cases accepted and searched on every seed\n",
        cleanSeeds, cleanCases, clean.c_str(), shortSeeds, cleanSearched);

    // Reverbs whose 1 kHz decay the engine's shortest does not come within 15 % of: told so on
    // every seed, by the pair check or after the search, and no advice loops. Those it does
    // come within 15 % of (0.26 to 0.3 s) are matched: never told so.
    int nearCases = 0, nearTold = 0;
    for (const auto& r : rows)
    {
        if (!(r.truth[1] >= match::shortestMatchedSeconds && r.truth[1] < match::shortestDecaySeconds) ||
            !r.checked.loaded || r.paths.empty())
            continue;
        ++nearCases;
        nearTold += std::any_of(r.paths.begin(), r.paths.end(),
                                [](const Path& p) {
                                    return refused(p.first()) && p.first().advice == Advice::shorter;
                                })
                        ? 1
                        : 0;
    }
    std::printf(
        "  reverbs whose 1 kHz T30 is 0.26 to 0.3 s (the shortest decay within 15 %%), told \"shortest "
        "decay\" on some seed: %d of %d\n",
        nearTold, nearCases);
    int shortCases = 0, shortTold = 0, shortUnsearched = 0;
    std::vector<const Row*> shortFailing;
    for (const auto& r : rows)
    {
        if (!shorterThanEngine(r) || !r.checked.loaded || r.paths.empty())
            continue;
        if (r.checked.accepted && !searchedOnEverySeed(r, seeds))
        {
            ++shortUnsearched;
            continue;
        }
        ++shortCases;
        const bool told = std::all_of(r.paths.begin(), r.paths.end(), [](const Path& p) {
            return refused(p.first()) && p.first().advice == Advice::shorter;
        });
        const bool loops = std::any_of(r.paths.begin(), r.paths.end(), [](const Path& p) { return p.loop; });
        shortTold += told && !loops ? 1 : 0;
        if (!told || loops)
            shortFailing.push_back(&r);
    }
    std::printf(
        "  reverbs whose 1 kHz T30 is under 0.26 s, told \"shortest decay\" on every seed with no advice "
        "loop: %d of %d%s\n",
        shortTold, shortCases, shortUnsearched > 0 ? " (those not searched on every seed left out)" : "");
    for (const auto* r : shortFailing)
    {
        std::printf("    %3d %-13s %-26s %5.2f s  ", r->drawn.id, familyName(r->drawn.group),
                    settings[r->drawn.setting].name.c_str(), r->truth[1]);
        for (std::size_t s = 0; s < r->paths.size(); ++s)
            std::printf("%s%zu: %s", s > 0 ? "; " : "", s + 1, pathText(r->paths[s]).c_str());
        std::printf("\n");
    }

    // Advice that loops, anywhere: following it leads to the same advice again, to advice
    // already followed, or changes nothing in the bounce.
    std::string loops;
    int loopCount = 0;
    for (const auto& r : rows)
        if (std::any_of(r.paths.begin(), r.paths.end(), [](const Path& p) { return p.loop; }))
        {
            append(loops, " %d", r.drawn.id);
            ++loopCount;
        }
    std::printf("  cases whose advice loops on some seed: %d%s%s\n", loopCount, loopCount > 0 ? ", ids" : "",
                loops.c_str());

    // What a match costs: processor seconds (searches run alone on one thread, with their one
    // analysis of the pair) and renders, over the drawn cases' matches, and over the followed
    // bounces'; beside it what its first search alone costs (a match of one search), and what
    // settling the searches and reading them together adds.
    const auto cost = [](const char* what, const std::vector<const Searched*>& searches) {
        double cpu = 0.0, first = 0.0, reading = 0.0, renders = 0.0, count = 0.0, wall = 0.0, firstWall = 0.0;
        int timed = 0, more = 0, clocked = 0;
        std::vector<double> cpus;
        for (const auto* s : searches)
        {
            renders += s->result.evaluations;
            count += s->searches;
            more += s->searches > 1 ? 1 : 0;
            if (!std::isnan(s->wallSeconds))
            {
                wall += s->wallSeconds;
                firstWall += s->firstWallSeconds;
                ++clocked;
            }
            if (!std::isnan(s->cpuSeconds))
            {
                cpu += s->cpuSeconds;
                first += s->firstCpuSeconds;
                reading += s->readingCpuSeconds;
                cpus.push_back(s->cpuSeconds);
                ++timed;
            }
        }
        if (searches.empty())
            return;
        const double n = double(std::max(timed, 1));
        std::printf(
            "  cost per match, %s: %.1f processor-seconds mean (median %.1f, over %d timed; its first "
            "search alone %.1f, %.2f times that; settling and reading them %.2f more), %.0f renders "
            "mean, %.2f searches mean (more than one in %d of %zu matches)\n",
            what, cpu / n, median(cpus), timed, first / n, first > 0.0 ? cpu / first : 0.0, reading / n,
            renders / double(searches.size()), count / double(searches.size()), more, searches.size());
        if (clocked > 0)
            std::printf(
                "    wall time per match, over the %d made in this run: %.1f s mean (its first search alone "
                "%.1f s, %.2f times that)\n",
                clocked, wall / clocked, firstWall / clocked, firstWall > 0.0 ? wall / firstWall : 0.0);
    };
    std::vector<const Searched*> own, more;
    for (const auto& r : rows)
        for (const auto& s : r.seeds)
            if (s.done)
                own.push_back(&s);
    for (const auto& a : followed)
        for (const auto& s : a.seeds)
            if (s.done)
                more.push_back(&s);
    cost("the corpus's cases", own);
    cost("bounces with advice followed", more);
}

void printWorst(const std::vector<Row>& rows, const std::vector<Setting>& settings)
{
    std::vector<const Row*> wrong;
    for (const auto& r : rows)
        if (r.verdict == Verdict::off || r.verdict == Verdict::wrongRefusal ||
            r.verdict == Verdict::refusedBadAdvice)
            wrong.push_back(&r);
    std::map<std::string, int> by;
    for (const auto* r : wrong)
        ++by[std::string(familyName(r->drawn.group)) + ": " + verdictName(r->verdict) + ", " + pointsAt(*r)];
    std::printf("\nwhat went wrong, by family and the rule it points at\n");
    for (const auto& [what, n] : by)
        std::printf("%4d  %s\n", n, what.c_str());
    std::sort(wrong.begin(), wrong.end(),
              [](const Row* a, const Row* b) { return a->worstExcess > b->worstExcess; });
    std::printf("\nthe accepted cases furthest off (points over the limit in their worst octave and seed)\n");
    int shown = 0;
    for (const auto* r : wrong)
        if (r->verdict == Verdict::off && shown++ < 25)
        {
            std::printf("%+6.0f  %-17s ", r->worstExcess, pointsAt(*r));
            printRow(*r, settings);
        }
}

struct Task
{
    std::size_t row;
    unsigned seed;
};
} // namespace

int run(int argc, char** argv)
{
    const Args a(argc, argv,
                 {"--corpus-seed", "--cases", "--seeds", "--jobs", "--threads", "--budget", "--cached-only",
                  "--tsv", "--set", "--lines", "--ids", "--search-refused", "--keep", "--new-cases",
                  "--more-cases", "--faust-cases", "--kept-sources", "--thin-hz"});
    if (!a.ok)
    {
        std::fprintf(stderr,
                     "usage: sorvan_match_floors corpus [--corpus-seed S] [--cases N] [--seeds N] [--jobs J] "
                     "[--threads T] [--budget N] [--cached-only 1] [--tsv FILE] [--set own|foreign|all] "
                     "[--ids I,J,...] [--search-refused 1] [--lines FILE] [--keep DIR] [--new-cases N] "
                     "[--more-cases N] [--faust-cases N] [--kept-sources HEX] [--thin-hz HZ]\n");
        return 2;
    }
    const auto wallStart = std::chrono::steady_clock::now();
    const auto corpusSeed = std::uint64_t(a.number("--corpus-seed", 67));
    const int count = int(a.number("--cases", 266));
    const int seeds = int(std::max(0L, a.number("--seeds", 3)));
    const int jobs = int(std::max(1L, a.number("--jobs", 1)));
    const SearchSettings searching = searchSettings(a);
    const std::string tsv = a.text("--tsv", besideProgram("corpus.tsv").getFullPathName().toStdString());

    const int newCount = int(std::max(0L, a.number("--new-cases", 160)));
    const int moreCount = int(std::max(0L, a.number("--more-cases", 80)));
    const int faustCount = int(std::max(0L, a.number("--faust-cases", 100)));

    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto renders = besideProgram("lv2-renders");
    auto all = settings(a.text("--set", "all"));
    auto slow = newCount > 0 ? slowSettings(a.text("--set", "all")) : std::vector<Setting>{};
    auto shorter = newCount > 0 ? shortSettings(a.text("--set", "all")) : std::vector<Setting>{};
    auto shaped = moreCount > 0 ? shapedSettings(a.text("--set", "all")) : std::vector<Setting>{};
    auto decays = moreCount > 0 ? decaySettings(a.text("--set", "all")) : std::vector<Setting>{};
    auto faust = faustCount > 0 ? faustSettings(a.text("--set", "all")) : std::vector<Setting>{};
    if (!faust.empty() && !haveFaust())
    {
        std::printf("missing faust: its reverbs' settings are left out, so the corpus differs\n");
        faust.clear();
    }
    {
        std::vector<const Lv2Reverb*> used;
        for (const auto* list : {&all, &slow, &shorter})
            for (const auto& s : *list)
                if (const auto* const* lv2 = std::get_if<const Lv2Reverb*>(&s.reverb))
                    used.push_back(*lv2);
        const auto missing = used.empty()   ? std::vector<std::string>{}
                             : canHostLv2() ? installMissing(used)
                                            : std::vector<std::string>{"lilv"};
        if (!missing.empty())
        {
            // The corpus is drawn over the settings at hand: another set of settings draws
            // other cases, and says so.
            for (const auto& m : missing)
                std::printf("missing %s: its reverbs' settings are left out, so the corpus differs\n",
                            m.c_str());
            for (auto* list : {&all, &slow, &shorter})
                list->erase(std::remove_if(list->begin(), list->end(),
                                           [&](const Setting& s) {
                                               const auto* const* lv2 =
                                                   std::get_if<const Lv2Reverb*>(&s.reverb);
                                               return lv2 != nullptr &&
                                                      (std::find(missing.begin(), missing.end(),
                                                                 (*lv2)->package) != missing.end() ||
                                                       missing.front() == "lilv");
                                           }),
                            list->end());
        }
    }
    // The new families' settings follow the old ones, whose indices the old cases keep.
    Pools pools;
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        pools.old.push_back(i);
        if (mp3Setting(all[i].name) && newCount > 0)
            pools.mp3.push_back(i);
    }
    const bool lame = (!pools.mp3.empty() || !faust.empty()) && haveTool("lame", "lame");
    if (!pools.mp3.empty() && !lame)
    {
        std::printf("missing lame: the MP3 families are left out, so the corpus differs\n");
        pools.mp3.clear();
    }
    const std::size_t oldSettings = all.size();
    for (auto* list : {&slow, &shorter, &shaped, &decays, &faust})
        for (auto& s : *list)
        {
            (list == &slow      ? pools.slow
             : list == &shorter ? pools.shorter
             : list == &shaped  ? pools.shapes
             : list == &faust   ? pools.faust
                                : pools.decays)
                .push_back(all.size());
            if (list == &decays && codecSetting(s.name))
                pools.codec.push_back(all.size());
            all.push_back(std::move(s));
        }
    if (moreCount > 0)
        pools.codec.insert(pools.codec.begin(), pools.mp3.begin(), pools.mp3.end());
    if (lame)
    {
        pools.mp3V0 = pools.mp3;
        pools.mp3V0.insert(pools.mp3V0.end(), pools.faust.begin(), pools.faust.end());
    }
    if (!pools.codec.empty() && !haveTool("ffmpeg", "ffmpeg"))
    {
        std::printf("missing ffmpeg: the AAC and Vorbis families are left out, so the corpus differs\n");
        pools.codec.clear();
    }
    std::vector<Source> sources;
    std::printf(
        "corpus seed %" PRIu64 ", %d drawn cases over %zu settings, rate %.0f Hz, budget %d, seeds 1..%d, "
        "sources %s\n\nsettings, T30 at 250 Hz / 1 kHz / 4 kHz\n",
        corpusSeed, count, all.size(), corpusRate, searching.budget, seeds, searching.sources.c_str());
    for (const auto& s : all)
    {
        const bool isSlow =
            std::find(pools.slow.begin(), pools.slow.end(), sources.size()) != pools.slow.end() ||
            slowFaust(s.name);
        sources.push_back(isSlow ? prepare(s, renders, slowLengths) : prepare(s, renders));
        const auto& t = sources.back().t30;
        std::printf("  %-28s %5.2f / %5.2f / %5.2f s%s\n", s.name.c_str(), t[0], t[1], t[2],
                    sources.back().ok ? "" : "  could not render");
    }

    // The cases' bounces as WAV files, ID-dry.wav and ID-wet.wav: kept in --keep's folder, for
    // reading one case again (sorvan_check_reading), or in a temporary one.
    const auto kept = a.text("--keep", "");
    const auto folder = kept.empty() ? juce::File::createTempFile("corpus")
                                     : juce::File::getCurrentWorkingDirectory().getChildFile(kept);
    folder.createDirectory();
    if (newCount > 0)
        std::printf(
            "\nnew families: %d cases drawn from the corpus seed's second stream after the %zu above; "
            "slow tails' whole exports capped at %.0f s, every other case's material at 14 s; MP3s "
            "at %.1f kHz over %zu settings\n",
            newCount, std::size_t(count) + oldSettings, slowLengths.whole, mp3Rate / 1000.0,
            pools.mp3.size());
    if (moreCount > 0)
        std::printf("more families: %d cases drawn from the corpus seed's third stream after those; AAC and "
                    "Vorbis at 44.1 or 48 kHz over %zu settings\n",
                    moreCount, pools.codec.size());
    if (faustCount > 0)
        std::printf("Faust's families: %d cases drawn from the corpus seed's fourth stream after those, over "
                    "%zu Faust settings; MP3 V0 at 44.1 kHz%s\n",
                    faustCount, pools.faust.size(), lame ? "" : " left out (no lame)");
    // A case's bounces made and checked as the user's files, named NAME-dry and NAME-wet.
    const auto makeAndCheck = [&](const Drawn& d, Bounce& bounce, const juce::String& name) {
        const Source* src = &sources[d.setting];
        Source own;
        if (ownSource(d))
        {
            own = caseSource(d, all[d.setting], sources[d.setting], renders);
            src = &own;
        }
        Checked c;
        if (src->ok)
            if (auto b = make(d, all[d.setting], *src, renders))
            {
                bounce = std::move(*b);
                c = check(bounce, folder, name);
                // Kept on disk for the searches; only the truth stays in memory.
                bounce.dry = {};
                bounce.wet = {};
                bounce.clean = {};
            }
        return c;
    };
    std::vector<Drawn> drawn = draw(corpusSeed, count, oldSettings);
    for (auto& d : drawNew(corpusSeed, newCount, pools, int(drawn.size())))
        drawn.push_back(d);
    for (auto& d : drawMore(corpusSeed, moreCount, pools, int(drawn.size())))
        drawn.push_back(d);
    for (auto& d : drawFaust(corpusSeed, faustCount, pools, int(drawn.size())))
        drawn.push_back(d);
    std::vector<Row> rows;
    for (const auto& d : drawn)
    {
        Row r;
        r.drawn = d;
        r.truth = sources[d.setting].t30;
        if (sources[d.setting].ok)
            r.checked = makeAndCheck(d, r.bounce, juce::String(d.id));
        rows.push_back(std::move(r));
    }
    if (const auto linesPath = a.text("--lines", ""); !linesPath.empty())
    {
        std::ofstream out(linesPath);
        out << "id\tfamily\tsetting\tshown_db\tends\tband\tfall_db\tseconds\tclean_seconds\tt30\tspan\n";
        for (const auto& r : rows)
            for (std::size_t k = 0; k < 9; ++k)
                if (r.checked.accepted && r.checked.lineSeconds[k] > 0.0)
                {
                    const int judged = k == 2 ? 0 : k == 4 ? 1 : k == 6 ? 2 : -1;
                    std::string line;
                    append(line, "%d\t%s\t%s\t%.1f\t%s\t%zu\t%.1f\t%.3f\t%.3f\t%.3f\t%.1f\n", r.drawn.id,
                           familyName(r.drawn.group), all[r.drawn.setting].name.c_str(), r.checked.shownDb,
                           endsName(r.checked), k, r.checked.lineFallDb[k], r.checked.lineSeconds[k],
                           r.checked.cleanLineSeconds[k], judged >= 0 ? r.truth[std::size_t(judged)] : 0.0,
                           judged >= 0 ? r.bounce.span[std::size_t(judged)] : 0.0);
                    out << line;
                }
    }

    // --ids searches only the listed cases (comma-separated ids); the rest print unsearched.
    std::vector<int> only;
    {
        std::istringstream list(a.text("--ids", ""));
        for (std::string id; std::getline(list, id, ',');)
            if (!id.empty())
                only.push_back(std::atoi(id.c_str()));
    }
    const auto listed = [&](const Row& r) {
        return only.empty() || std::find(only.begin(), only.end(), r.drawn.id) != only.end();
    };
    // --search-refused 1 also searches the cases the check refuses, as if it had accepted
    // them: how shallow tails read below the check's thresholds.
    const bool searchRefused = a.number("--search-refused", 0) != 0;
    const auto isClean = [](const Row& r) { return cleanRowCase(r.drawn); };
    const auto searched = [&](const Row& r) {
        return r.checked.loaded && (r.checked.accepted || isClean(r) || searchRefused);
    };
    std::vector<Task> tasks;
    for (const bool clean : {true, false})
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (searched(rows[i]) && isClean(rows[i]) == clean && listed(rows[i]))
                for (int s = 1; s <= seeds; ++s)
                    tasks.push_back({i, unsigned(s)});
    for (auto& r : rows)
        r.seeds.resize(searched(r) ? std::size_t(seeds) : 0);
    std::printf("\n%zu searches (%d seeds of %zu cases the check accepts or that are clean)\n", tasks.size(),
                seeds, tasks.size() / std::size_t(std::max(seeds, 1)));
    std::fflush(stdout);
    std::mutex lock;
    std::size_t finished = 0;
    match::parallelFor(int(tasks.size()), jobs, [&](int i) {
        const auto& t = tasks[std::size_t(i)];
        const auto& r = rows[t.row];
        MatchClip dry, wet;
        juce::String error;
        Searched s;
        if (MatchClip::load(r.checked.dryFile, dry, error) && MatchClip::load(r.checked.wetFile, wet, error))
            s = matchAsPanel(dry, wet, r.checked, t.seed, searching);
        const std::lock_guard<std::mutex> hold(lock);
        rows[t.row].seeds[t.seed - 1] = s;
        ++finished;
        std::printf("[%zu/%zu] case %d seed %u:", finished, tasks.size(), r.drawn.id, t.seed);
        for (std::size_t k = 0; k < octaves; ++k)
            std::printf(" %+5.0f %%", errorOf(s, r.truth, k));
        std::printf("  %s, %d search%s, %.1f cpu-s\n",
                    s.cached ? "kept"
                    : s.done ? "searched"
                             : "not searched",
                    s.searches, s.searches == 1 ? "" : "es", s.cpuSeconds);
        std::fflush(stdout);
    });

    // Every refusal's advice followed on every seed, as a user would: the case re-rendered as it
    // says, checked again and matched with the same seed; refused again, that advice followed
    // in turn, up to maxFollowed times. A bounce followed to is made once, however many cases
    // and seeds reach it, and searched only on the seeds that reach it, in rounds. With
    // --seeds 0 there is one path, read by the check alone.
    std::deque<Attempt> followed;
    std::map<std::string, std::size_t> followedIndex;
    const std::size_t pathSeeds = std::size_t(std::max(seeds, 1));
    std::vector<std::pair<Attempt*, std::size_t>> asks;
    const auto walk = [&](const Row& r, std::size_t s) {
        Path p;
        const Attempt* at = &r;
        std::vector<Advice> chain;
        for (int depth = 0;; ++depth)
        {
            SeedOutcome o = outcomeOn(*at, s, judging(*at, rows), r.truth);
            if (seeds == 0 && at->checked.accepted)
                o.seen = Seen::within;
            p.steps.push_back(o);
            if (!refused(o))
            {
                p.pending = o.seen == Seen::notSearched;
                return p;
            }
            if (std::find(chain.begin(), chain.end(), o.advice) != chain.end())
            {
                p.loop = true;
                return p;
            }
            if (depth == maxFollowed)
                return p;
            chain.push_back(o.advice);
            const auto next = followedAs(at->drawn, o.advice, o.problem);
            if (!next)
            {
                p.stuck = true;
                return p;
            }
            if (sameCase(*next, at->drawn))
            {
                p.loop = true;
                return p;
            }
            auto found = followedIndex.find(caseKey(*next));
            if (found == followedIndex.end())
            {
                Attempt f;
                f.drawn = *next;
                f.checked = makeAndCheck(*next, f.bounce, "followed-" + juce::String(int(followed.size())));
                f.seeds.resize(pathSeeds);
                f.asked.resize(pathSeeds);
                found = followedIndex.emplace(caseKey(*next), followed.size()).first;
                followed.push_back(std::move(f));
            }
            Attempt& f = followed[found->second];
            if (seeds > 0 && f.checked.accepted && !f.asked[s] && listed(r))
            {
                f.asked[s] = true;
                asks.emplace_back(&f, s);
            }
            at = &f;
        }
    };
    for (int round = 0; round <= maxFollowed + 1; ++round)
    {
        asks.clear();
        for (auto& r : rows)
        {
            r.paths.clear();
            if (r.checked.loaded)
                for (std::size_t s = 0; s < pathSeeds; ++s)
                    r.paths.push_back(walk(r, s));
        }
        if (asks.empty())
            break;
        std::printf("\n%zu searches of bounces with a refusal's advice followed\n", asks.size());
        std::fflush(stdout);
        match::parallelFor(int(asks.size()), jobs, [&](int i) {
            auto& [f, s] = asks[std::size_t(i)];
            MatchClip dry, wet;
            juce::String error;
            Searched x;
            if (MatchClip::load(f->checked.dryFile, dry, error) &&
                MatchClip::load(f->checked.wetFile, wet, error))
            {
                x = matchAsPanel(dry, wet, f->checked, unsigned(s + 1), searching);
            }
            const std::lock_guard<std::mutex> hold(lock);
            f->seeds[s] = x;
            std::printf("followed %s seed %zu: %s, %s\n",
                        f->checked.wetFile.getFileNameWithoutExtension().toRawUTF8(), s + 1,
                        x.cached ? "kept"
                        : x.done ? "searched"
                                 : "not searched",
                        x.problem.isEmpty() ? "read" : adviceNames[int(adviceOf(x.problem))]);
            std::fflush(stdout);
        });
    }
    if (kept.empty())
        folder.deleteRecursively();

    // Clean rows first: the others' limits come from them.
    for (const bool clean : {true, false})
        for (auto& r : rows)
            if (isClean(r) == clean)
                judge(r, rows, seeds);

    std::printf(
        "\nper case: id, family, setting, parameters, where the fade/cut/floor begins, dB of tail shown per "
        "judged octave (truth), the check's verdict, dB it reads, how it ends, its advice, whether the "
        "search follows the decay; per octave the T30 error of each seed in %% and the limit (<= where "
        "judged); the outcome, its worst class and each seed's (w within, n named where off, O off where not "
        "named, r refused after the search and its advice works, p refused by the check and its advice "
        "works, A advice that fails, H refused though honest, s a short reverb refused, ? not searched), and "
        "each refused seed's way as its advice is followed\n");
    for (const auto& r : rows)
        printRow(r, all);
    const bool anySearched = seeds > 0;
    printSummary(rows, anySearched);
    printReading(rows);
    printClasses(rows);
    printGoals(rows, anySearched);
    printDoneWhen(rows, followed, all, seeds);
    printWorst(rows, all);
    writeTsv(rows, all, seeds, tsv);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("\nper case in %s; %.1f processor-minutes, %.1f minutes\n", tsv.c_str(), cpuSeconds() / 60.0,
                wall / 60.0);
    return 0;
}
} // namespace sorvan::bench::corpus

int sorvan::bench::corpusMain(int argc, char** argv)
{
    return corpus::run(argc, argv);
}

namespace sorvan::bench::corpus
{
namespace
{
std::optional<Stereo> readResponse(const juce::File& file, double& sampleRate)
{
    if (!file.existsAsFile())
        return std::nullopt;
    std::unique_ptr<juce::AudioFormatReader> reader(MatchClip::formats().createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > 60 * 192000)
        return std::nullopt;
    const auto frames = int(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(2, frames);
    reader->read(&buffer, 0, frames, 0, true, true);
    sampleRate = reader->sampleRate;
    Stereo out;
    out.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    out.right.assign(buffer.getReadPointer(reader->numChannels > 1 ? 1 : 0),
                     buffer.getReadPointer(reader->numChannels > 1 ? 1 : 0) + frames);
    return out;
}

struct Named
{
    juce::String name, prefix, clean; // clean: the bounce whose errors set the limit
    juce::File dry, wet;
    double rate = 0.0;
    Checked checked;
    std::array<double, octaves> truth{};
    bool hasTruth = false;
    std::vector<Searched> seeds;
    bool readWhole = false; // the reverb bounce loads at the dry bounce's rate, as long as it
};

// What a named file must get on every seed, as the folder's README says of it: a reverb whose
// 1 kHz decay the engine's shortest comes within the match's 15 % of matched there (applied
// within its limit where not named), and one shorter still told so (by the check or after the
// search); a result refused after the search or applied within its limit where not named (a
// floor that hides octaves, and bounces that hold little of one octave, which a search reads
// off by about as much on every seed); never the advice the bounce already follows (bounce a
// sound that stops short) nor a result applied off where not named; a faded export told that
// it fades out; a lossy export read as exported (at its rate and length), never refused as
// too short.
enum class Want
{
    nothing,
    toldShorter,
    matchedAtShortest,
    refusedOrWithin,
    notToldWhatItFollows,
    toldFaded,
    readAsExported
};

Want wantOf(const Named& n)
{
    if (n.hasTruth && n.truth[1] > 0.0 && n.truth[1] < match::shortestMatchedSeconds)
        return Want::toldShorter;
    if (n.hasTruth && n.truth[1] > 0.0 && n.truth[1] < match::shortestDecaySeconds)
        return Want::matchedAtShortest;
    if (n.name.startsWith("dat_marimba_fade042"))
        return Want::toldFaded;
    if (n.name == "dat_marimba_opus192")
        return Want::readAsExported;
    if (n.name == "nrev07_piano_floor70" || n.name == "dat_sax_clean" || n.name == "gh_marimba_clean")
        return Want::refusedOrWithin;
    if (n.name == "sox03_piano_cut")
        return Want::notToldWhatItFollows;
    return Want::nothing;
}

const char* wantText(Want w)
{
    switch (w)
    {
    case Want::toldShorter:
        return "told it is shorter than the shortest decay";
    case Want::matchedAtShortest:
        return "matched at the shortest decay, within where not named";
    case Want::toldFaded:
        return "told that it fades out";
    case Want::readAsExported:
        return "read as exported, never refused as too short";
    case Want::refusedOrWithin:
        return "refused after the search, or within where not named";
    case Want::notToldWhatItFollows:
        return "not told to stop its notes short, not off where not named";
    case Want::nothing:
        break;
    }
    return "";
}

// A named file's outcome on one seed (0-based), as the panel gives it.
SeedOutcome namedOutcome(const Named& n, std::size_t s, const std::array<double, octaves>& limit)
{
    SeedOutcome o;
    if (!n.checked.loaded)
        return o;
    if (!n.checked.accepted)
    {
        o.seen = Seen::pairRefused;
        o.advice = n.checked.advice;
        return o;
    }
    if (s >= n.seeds.size() || !n.seeds[s].done)
        return o;
    const auto& x = n.seeds[s];
    if (x.problem.isNotEmpty())
    {
        o.seen = Seen::afterRefused;
        o.advice = adviceOf(x.problem);
        return o;
    }
    bool namedOff = false;
    for (std::size_t k = 0; k < octaves; ++k)
    {
        const double e = std::abs(errorOf(x, n.truth, k));
        if (x.named[bandOf(k)])
            namedOff = namedOff || e > limit[k];
        else
            o.excess = std::max(o.excess, e - limit[k]);
    }
    o.seen = o.excess > 0.0 ? Seen::off : namedOff ? Seen::namedOff : Seen::within;
    return o;
}

// Whether an outcome is what the file wants; nothing wanted: true.
bool gets(Want w, const SeedOutcome& o, const Named& n)
{
    switch (w)
    {
    case Want::toldShorter:
        return refused(o) && o.advice == Advice::shorter;
    case Want::matchedAtShortest:
        return o.seen == Seen::within || o.seen == Seen::namedOff;
    case Want::toldFaded:
        return refused(o) && o.advice == Advice::fade;
    case Want::readAsExported:
        return n.readWhole && !n.checked.problem.contains("too short");
    case Want::refusedOrWithin:
        return o.seen == Seen::afterRefused || o.seen == Seen::within || o.seen == Seen::namedOff;
    case Want::notToldWhatItFollows:
        return o.seen != Seen::notSearched && o.seen != Seen::off &&
               !(refused(o) && o.advice == Advice::ring);
    case Want::nothing:
        break;
    }
    return true;
}
} // namespace

int runNamed(int argc, char** argv)
{
    const Args a(argc, argv,
                 {"--dir", "--seeds", "--jobs", "--threads", "--budget", "--cached-only", "--tsv",
                  "--kept-sources", "--thin-hz"});
    if (!a.ok)
    {
        std::fprintf(stderr,
                     "usage: sorvan_match_floors named [--dir DIR] [--seeds N] [--jobs J] [--threads T] "
                     "[--budget N] [--cached-only 1] [--tsv FILE] [--kept-sources HEX] [--thin-hz HZ]\n");
        return 2;
    }
    const int seeds = int(std::max(0L, a.number("--seeds", 3)));
    const int jobs = int(std::max(1L, a.number("--jobs", 1)));
    const SearchSettings searching = searchSettings(a);
    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File dir =
        juce::File::getCurrentWorkingDirectory().getChildFile(a.text("--dir", "../shared/match-cases"));

    // Every bounce the drop boxes take, NAME.ext, with its dry bounce: NAME_dry, else the
    // first of P_dry and P_clean_dry for ever shorter prefixes P of NAME at an underscore (so
    // that an MP3 export pairs with its WAV's dry bounce). The reverb's own response is
    // PREFIX_ir.flac (PREFIX: up to the first underscore) and its clean bounce, whose errors
    // set the limit, the first P_clean found so.
    std::vector<Named> named;
    std::map<juce::String, juce::File> byStem;
    auto files = dir.findChildFiles(juce::File::findFiles, false);
    std::sort(files.begin(), files.end());
    for (const auto& f : files)
        if (match::isMatchAudioFile(f.getFileName()) && !byStem.count(f.getFileNameWithoutExtension()))
            byStem[f.getFileNameWithoutExtension()] = f;
    const auto prefixes = [](const juce::String& stem) {
        juce::StringArray out;
        for (auto p = stem; p.containsChar('_');)
        {
            p = p.upToLastOccurrenceOf("_", false, false);
            out.add(p);
        }
        return out;
    };
    for (const auto& f : files)
    {
        const auto stem = f.getFileNameWithoutExtension();
        if (!match::isMatchAudioFile(f.getFileName()) || byStem[stem] != f || stem.endsWith("_dry") ||
            stem.endsWith("_ir"))
            continue;
        Named n;
        n.name = stem;
        n.prefix = stem.upToFirstOccurrenceOf("_", false, false);
        n.wet = f;
        juce::StringArray candidates{stem + "_dry"};
        for (const auto& p : prefixes(stem))
            candidates.addArray(juce::StringArray{p + "_dry", p + "_clean_dry"});
        for (const auto& candidate : candidates)
            if (byStem.count(candidate) > 0)
            {
                n.dry = byStem[candidate];
                break;
            }
        for (const auto& p : prefixes(stem))
            if (byStem.count(p + "_clean") > 0 && p + "_clean" != stem)
            {
                n.clean = p + "_clean";
                break;
            }
        named.push_back(n);
    }
    std::printf("%zu bounces in %s; sources %s\n", named.size(), dir.getFullPathName().toRawUTF8(),
                searching.sources.c_str());
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < named.size(); ++i)
    {
        auto& n = named[i];
        MatchClip dry, wet;
        juce::String error;
        if (n.dry == juce::File() || !MatchClip::load(n.dry, dry, error) ||
            !MatchClip::load(n.wet, wet, error))
            continue;
        checkClips(dry, wet, n.checked);
        n.rate = wet.audio.sampleRate;
        n.readWhole = wet.audio.sampleRate == dry.audio.sampleRate &&
                      std::abs(double(wet.audio.left.size()) - double(dry.audio.left.size())) <
                          0.02 * double(dry.audio.left.size());
        // The reverb's own response: the bounce's own (NAME_ir.flac) where the folder holds
        // one, else at the bounce's rate (PREFIX_irNN.flac), else PREFIX_ir.flac.
        double responseRate = 0.0;
        std::optional<Stereo> response = readResponse(dir.getChildFile(n.name + "_ir.flac"), responseRate);
        if (!response)
            for (const auto& f : files)
                if (f.getFileNameWithoutExtension().startsWith(n.prefix + "_ir") &&
                    f.hasFileExtension("flac") && f.getFileNameWithoutExtension() != n.prefix + "_ir")
                    if (auto r = readResponse(f, responseRate); r && responseRate == n.rate)
                        response = std::move(r);
        if (!response)
            response = readResponse(dir.getChildFile(n.prefix + "_ir.flac"), responseRate);
        if (response)
        {
            n.hasTruth = true;
            for (std::size_t k = 0; k < octaves; ++k)
                n.truth[k] = test::octaveT30(*response, judgedOctaves[k], responseRate);
        }
        const bool clean = n.name.endsWith("_clean");
        if (n.hasTruth && (n.checked.accepted || clean))
        {
            n.seeds.resize(std::size_t(seeds));
            for (int s = 1; s <= seeds; ++s)
                tasks.push_back({i, unsigned(s)});
        }
    }
    std::mutex lock;
    match::parallelFor(int(tasks.size()), jobs, [&](int i) {
        const auto& t = tasks[std::size_t(i)];
        MatchClip dry, wet;
        juce::String error;
        Searched s;
        if (MatchClip::load(named[t.row].dry, dry, error) && MatchClip::load(named[t.row].wet, wet, error))
            s = matchAsPanel(dry, wet, named[t.row].checked, t.seed, searching);
        const std::lock_guard<std::mutex> hold(lock);
        named[t.row].seeds[t.seed - 1] = s;
        std::printf("%s seed %u: %s %.1f cpu-s%s%s\n", named[t.row].name.toRawUTF8(), t.seed,
                    s.cached ? "kept"
                    : s.done ? "searched"
                             : "not searched",
                    s.cpuSeconds, s.problem.isEmpty() ? "" : ", refused after: ", s.problem.toRawUTF8());
        std::fflush(stdout);
    });

    std::printf(
        "\n%-24s %-8s %7s %-11s %-6s %-5s | T30 error per seed in %%, 250 Hz | 1 kHz | 4 kHz, and the limit "
        "| outcome\n",
        "bounce", "check", "shown", "ends", "advice", "decay");
    std::ofstream tsv(a.text("--tsv", besideProgram("named.tsv").getFullPathName().toStdString()));
    tsv << "bounce\taccepted\tshown_db\tends\tadvice\tdecay_term";
    tsv << tsvErrorColumns(seeds);
    tsv << "\tlimit_250\tlimit_1k\tlimit_4k\toutcome\tproblem\tnamed_per_seed\tafter_search_problem\tper_"
           "seed\twant\t"
           "verdict_per_seed\n";
    for (const auto& n : named)
    {
        std::array<double, octaves> limit{15.0, 15.0, 15.0};
        for (const auto& other : named)
            if (n.clean.isNotEmpty() && other.name == n.clean)
                for (const auto& s : other.seeds)
                    for (std::size_t k = 0; k < octaves; ++k)
                        limit[k] = std::max(limit[k], std::abs(errorOf(s, other.truth, k)) + 5.0);
        std::string line, row;
        const Checked& c = n.checked;
        append(line, "%-24s %-8s %5.1f dB %-11s %-6s %-5s", n.name.toRawUTF8(),
               c.loaded ? (c.accepted ? "accepted" : "refused") : "no load", c.shownDb, endsName(c),
               adviceNames[int(c.advice)], c.accepted ? (c.decayTerm ? "decay" : "plain") : "");
        append(row, "%s\t%d\t%.1f\t%s\t%s\t%d", n.name.toRawUTF8(), c.accepted ? 1 : 0, c.shownDb,
               endsName(c), adviceNames[int(c.advice)], c.decayTerm ? 1 : 0);
        bool within = true, complete = !n.seeds.empty(), anyNamed = false;
        for (std::size_t k = 0; k < octaves; ++k)
        {
            append(line, " |");
            for (const auto& s : n.seeds)
            {
                const double e = errorOf(s, n.truth, k);
                const bool excused = s.named[bandOf(k)];
                anyNamed = anyNamed || excused;
                complete = complete && !std::isnan(e);
                within = within && (excused || !(std::abs(e) > limit[k]));
                if (std::isnan(e))
                    append(line, "    -");
                else
                    append(line, " %+4.0f", e);
            }
            if (!n.seeds.empty())
                append(line, " <=%3.0f", limit[k]);
        }
        appendTsvErrors(row, n.seeds, n.truth, seeds);
        std::string namedSeeds;
        for (const auto& s : n.seeds)
        {
            if (!namedSeeds.empty())
                namedSeeds += '/';
            for (std::size_t k = 0; k < octaves; ++k)
                namedSeeds += s.named[bandOf(k)] ? 'n' : '-';
        }
        if (namedSeeds.empty())
            namedSeeds = "-";
        // Every seed as the panel gives it, and whether that is what the file must get.
        const Want want = wantOf(n);
        std::string perSeed, verdicts, problems;
        bool right = true;
        for (std::size_t s = 0; s < std::size_t(std::max(seeds, 1)); ++s)
        {
            const auto o = namedOutcome(n, s, limit);
            const bool ok = gets(want, o, n);
            right = right && ok;
            append(perSeed, "%s%s", s > 0 ? "; " : "", stepText(o).c_str());
            append(verdicts, "%s%s", s > 0 ? "/" : "", want == Want::nothing ? "-" : ok ? "right" : "WRONG");
            if (s < n.seeds.size() && n.seeds[s].problem.isNotEmpty())
                append(problems, "%sseed %zu: %s", problems.empty() ? "" : " / ", s + 1,
                       n.seeds[s].problem.toRawUTF8());
        }
        const char* outcome = !c.accepted ? "refused"
                              : !complete ? (n.hasTruth ? "not searched" : "no response")
                              : within    ? (anyNamed ? "within, octaves named" : "within")
                                          : "OFF";
        append(line, " | named %s | %s", namedSeeds.c_str(), perSeed.c_str());
        append(row, "\t%.0f\t%.0f\t%.0f\t%s\t%s\t%s\t%s\t%s\t%s\t%s", limit[0], limit[1], limit[2], outcome,
               c.problem.toRawUTF8(), namedSeeds.c_str(), problems.c_str(), perSeed.c_str(), wantText(want),
               verdicts.c_str());
        std::printf("%s\n", line.c_str());
        if (want != Want::nothing)
            std::printf("    must be %s on every seed: %s\n", wantText(want),
                        right ? "right on every seed" : verdicts.c_str());
        if (!c.accepted && c.loaded)
            std::printf("    \"%s\"\n", c.problem.toRawUTF8());
        for (std::size_t s = 0; s < n.seeds.size(); ++s)
            if (n.seeds[s].problem.isNotEmpty())
                std::printf("    after the search, seed %zu: \"%s\"\n", s + 1,
                            n.seeds[s].problem.toRawUTF8());
        tsv << row << "\n";
    }
    return 0;
}
} // namespace sorvan::bench::corpus

int sorvan::bench::namedMain(int argc, char** argv)
{
    return corpus::runNamed(argc, argv);
}
