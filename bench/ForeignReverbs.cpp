// Bounces through reverbs the project did not make: Debian's LV2 builds, each set to its reverb
// alone (or to a dry mix where a case says so) and otherwise left at its defaults or at a
// setting a user picks first. Their decays differ in kind from the engine's: convolution
// (ZamVerb, its impulse response ending about 2 s in), a low band far slower than the highs
// (Calf), a direct sound inside the reverb's own output (MVerb; gverb and MaGigaverb, whose early
// reflections start with the input itself), modulated networks, mono reverbs (gverb and the swh
// plate take one input, MaFreeverb one in and one out).
#include "bench/MatchFloors.h"

namespace sorvan::bench
{
namespace
{
// Both lists pair a control's symbol with a value; the second is empty in every reverb but the
// next one. Symbols and the address have to match the plug-in's own spelling, as LV2 finds both by
// exact text.
const Lv2Reverb dragonflyHall{"Dragonfly hall",
                              "dragonfly-reverb-lv2",
                              "https://github.com/michaelwillis/dragonfly-reverb",
                              {{"dry_level", 0.0f}, {"decay", 2.0f}},
                              {}};
// The same plug-in and the same first list as above. The two descriptions differ only in their
// name and in the second list, which gives dry_level 80 where the first gives 0.
const Lv2Reverb dragonflyHallWithDry{"Dragonfly hall with dry",
                                     "dragonfly-reverb-lv2",
                                     "https://github.com/michaelwillis/dragonfly-reverb",
                                     {{"dry_level", 0.0f}, {"decay", 2.0f}},
                                     {{"dry_level", 80.0f}}};
// From the same package as the hall, but a plug-in with an address of its own. No decay is given,
// so it is the one the plug-in starts with.
const Lv2Reverb dragonflyRoom{
    "Dragonfly room", "dragonfly-reverb-lv2", "urn:dragonfly:room", {{"dry_level", 0.0f}}, {}};
const Lv2Reverb dragonflyPlate{"Dragonfly plate",
                               "dragonfly-reverb-lv2",
                               "urn:dragonfly:plate",
                               {{"dry_level", 0.0f}, {"decay", 1.5f}},
                               {}};
// The direct sound and the reverb have a control each here, so dry goes to 0 and amount to 1
// separately, where one mix control does both in ZamVerb and MVerb.
const Lv2Reverb calf{"Calf reverb",
                     "calf-plugins",
                     "http://calf.sourceforge.net/plugins/Reverb",
                     {{"dry", 0.0f}, {"amount", 1.0f}, {"decay_time", 0.8f}, {"room_size", 1.0f}},
                     {}};
// Each plug-in's mix control has a scale of its own: fully wet is 100 here, in MVerb and in the
// guitarix reverb, but 1 in zita-rev1 and a-reverb. A value can't be copied from one to another: 1
// on a scale to 100 leaves nearly all of the sound dry.
const Lv2Reverb zamVerb{
    "ZamVerb", "zam-plugins", "urn:zamaudio:ZamVerb", {{"wetdry", 100.0f}, {"room", 0.0f}}, {}};
const Lv2Reverb mVerb{
    "MVerb", "dpf-plugins-lv2", "http://distrho.sf.net/plugins/MVerb", {{"mix", 100.0f}}, {}};
// The part after # belongs to the address. This reverb and the guitarix one below come from one
// package yet spell and scale their mix differently: DRY_WET_MIX at 1 here, dry_wet at 100 there.
const Lv2Reverb zita{"zita-rev1",
                     "guitarix-lv2",
                     "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo",
                     {{"DRY_WET_MIX", 1.0f}},
                     {}};
// The levels are in decibels, so 0 is full level and not silence. At -70 the direct sound is
// scaled by 10^(-70/20), about 0.0003, while the tail keeps its level. Nothing here sets the early
// reflections.
const Lv2Reverb gverb{"gverb",
                      "swh-lv2",
                      "http://plugin.org.uk/swh-plugins/gverb",
                      {{"drylevel", -70.0f}, {"roomsize", 20.0f}, {"revtime", 0.8f}, {"taillevel", 0.0f}},
                      {}};
// Shares gverb's package but none of its symbols: the balance is one control, wet, and the decay
// stays at its default.
const Lv2Reverb swhPlate{
    "swh plate", "swh-lv2", "http://plugin.org.uk/swh-plugins/plate", {{"wet", 1.0f}}, {}};
// This and the next are one plug-in at two room sizes, 0.75 and 0.5, with the same blend. The
// seconds in the names aren't passed to it, so a change of roomsz has to be carried by hand into
// the names here and in the table.
const Lv2Reverb aReverbLong{
    "a-reverb 2.5 s", "ardour-lv2-plugins", "urn:ardour:a-reverb", {{"blend", 1.0f}, {"roomsz", 0.75f}}, {}};
const Lv2Reverb aReverbShort{
    "a-reverb 0.67 s", "ardour-lv2-plugins", "urn:ardour:a-reverb", {{"blend", 1.0f}, {"roomsz", 0.5f}}, {}};
// With both lists empty, this is the one reverb here that runs wholly at its defaults, its balance
// of direct sound and reverb included.
const Lv2Reverb maFreeverb{
    "MaFreeverb", "dpf-plugins-lv2", "http://distrho.sf.net/plugins/MaFreeverb", {}, {}};
const Lv2Reverb maGigaverb{"MaGigaverb",
                           "dpf-plugins-lv2",
                           "http://distrho.sf.net/plugins/MaGigaverb",
                           {{"dry", 0.0f}, {"revtime", 2.0f}},
                           {}};
const Lv2Reverb gxReverb{"guitarix reverb",
                         "guitarix-lv2",
                         "http://guitarix.sourceforge.net/plugins/gx_reverb_stereo#_reverb_stereo",
                         {{"dry_wet", 100.0f}},
                         {}};

// The table is built with the addresses of these objects, and each of them is made from the
// address of a description above. Both kinds sit at namespace scope and so last as long as the
// program; as plain locals of foreignCases they would be gone after its first call, while the
// table lives on.
const Reverb hall = &dragonflyHall;
const Reverb hallWithDry = &dragonflyHallWithDry;
const Reverb room = &dragonflyRoom;
const Reverb plate = &dragonflyPlate;
const Reverb calfReverb = &calf;
const Reverb zam = &zamVerb;
// Only the case of one letter tells this from mVerb, the description it is made from. The table
// needs this one, as &mVerb has another type.
const Reverb mverb = &mVerb;
const Reverb zitaRev1 = &zita;
const Reverb gverbRoom = &gverb;
const Reverb plateSwh = &swhPlate;
const Reverb aRevLong = &aReverbLong;
const Reverb aRevShort = &aReverbShort;
const Reverb freeverb = &maFreeverb;
const Reverb gigaverb = &maGigaverb;
const Reverb gxRev = &gxReverb;

// Short names for the table's columns. A floor's level follows it there in decibels without the
// minus sign: "white -60" is white, 60. With none the level is 0 in each row.
constexpr auto none = Floor::none, white = Floor::white, pink = Floor::pink;
// The number after an ending changes its unit with the ending. "stopped at meter -60" is meter, 60
// and "cut 18 dB in" is cutFallen, 18, both in decibels; "cut 0.3 s after" is cutSilent, 0.3, in
// seconds; full takes 0. For fade it is the level, and the length comes after the verdict: "fade
// at 3 dB over 0.5 s" is fade, 3, either, 0.5.
constexpr auto full = Ending::full, afterFloor = Ending::afterFloor, meter = Ending::meter,
               meterSilent = Ending::meterSilent, cutSilent = Ending::cutSilent, cutEnded = Ending::cutEnded,
               cutFallen = Ending::cutFallen,
               fade = Ending::fade, fadeInFloor = Ending::fadeInFloor;
// The table gives either to each row that ends in fade and to no other, and refuse to each cut.
// The one other refusal is ZamVerb over white noise at -40; the same reverb over -60 is accepted.
constexpr auto accept = Expect::accept, refuse = Expect::refuse, either = Expect::either;
} // namespace

// Built on the first call and shared by later ones, so the reference stays good. Columns are
// filled by position, so a row that needs a late one writes out those before it: 0.0, true marks
// the exported rows and 0.0, false, true those with a noisy source. The third and fourth columns
// are the same in all rows of one reverb; for the room they are 2 and 2.5. Each reverb has a clean
// row, with no floor and a full ending.
const std::vector<Case>& foreignCases()
{
    // clang-format off
    static const std::vector<Case> cases = {
        {"Dragonfly hall, clean",                      &hall,        2, 5.0, none,  0,  full,        0,    accept},
        {"Dragonfly hall, white -60",                  &hall,        2, 5.0, white, 60, full,        0,    accept},
        {"Dragonfly hall, white -70",                  &hall,        2, 5.0, white, 70, full,        0,    accept},
        {"Dragonfly hall, pink -60",                   &hall,        2, 5.0, pink,  60, full,        0,    accept},
        {"Dragonfly hall, pink -70",                   &hall,        2, 5.0, pink,  70, full,        0,    accept},
        {"Dragonfly hall, exported over white -60",    &hall,        2, 5.0, white, 60, afterFloor,  0.5,  accept, 0.0, true},
        {"Dragonfly hall, stopped at meter -60",       &hall,        2, 5.0, none,  0,  meter,       60,   accept},
        {"Dragonfly hall, fade at 3 dB over 0.5 s",    &hall,        2, 5.0, none,  0,  fade,        3,    either, 0.5},
        {"Dragonfly hall, white -60, fade in floor",   &hall,        2, 5.0, white, 60, fadeInFloor, 0.3,  accept, 0.3},
        {"Dragonfly hall, cut 0.3 s after, silence",   &hall,        2, 5.0, none,  0,  cutSilent,   0.3,  refuse},
        {"Dragonfly hall, noisy source white -60",     &hall,        2, 5.0, white, 60, full,        0,    accept, 0.0, false, true},
        {"Dragonfly hall, noisy source white -45",     &hall,        2, 5.0, white, 45, full,        0,    accept, 0.0, false, true},
        {"Dragonfly hall with dry, clean",             &hallWithDry, 4, 6.0, none,  0,  full,        0,    accept},
        {"Dragonfly hall with dry, pink -60",          &hallWithDry, 4, 6.0, pink,  60, full,        0,    accept},
        {"Dragonfly hall with dry, white -70",         &hallWithDry, 4, 6.0, white, 70, full,        0,    accept},
        {"Dragonfly room, clean",                      &room,        2, 2.5, none,  0,  full,        0,    accept},
        {"Dragonfly room, white -60",                  &room,        2, 2.5, white, 60, full,        0,    accept},
        {"Dragonfly room, white -70",                  &room,        2, 2.5, white, 70, full,        0,    accept},
        {"Dragonfly room, pink -60",                   &room,        2, 2.5, pink,  60, full,        0,    accept},
        {"Dragonfly room, pink -70",                   &room,        2, 2.5, pink,  70, full,        0,    accept},
        {"Dragonfly room, exported over white -60",    &room,        2, 2.5, white, 60, afterFloor,  0.5,  accept, 0.0, true},
        {"Dragonfly room, ends 0.25 s in pink -50",    &room,        2, 2.5, pink,  50, afterFloor,  0.25, accept},
        {"Dragonfly room, ends 0.5 s in pink -50",     &room,        2, 2.5, pink,  50, afterFloor,  0.5,  accept},
        {"Dragonfly room, ends 1.0 s in pink -50",     &room,        2, 2.5, pink,  50, afterFloor,  1.0,  accept},
        {"Dragonfly room, fade at 6 dB over 0.3 s",    &room,        2, 2.5, none,  0,  fade,        6,    either, 0.3},
        {"Dragonfly room, white -50, fade in floor",   &room,        2, 2.5, white, 50, fadeInFloor, 0.2,  accept, 0.3},
        {"Dragonfly plate, clean",                     &plate,       2, 3.5, none,  0,  full,        0,    accept},
        {"Dragonfly plate, white -50",                 &plate,       2, 3.5, white, 50, full,        0,    accept},
        {"Dragonfly plate, white -60",                 &plate,       2, 3.5, white, 60, full,        0,    accept},
        {"Dragonfly plate, pink -70",                  &plate,       2, 3.5, pink,  70, full,        0,    accept},
        {"Dragonfly plate, fade at 15 dB over 0.5 s",  &plate,       2, 3.5, none,  0,  fade,        15,   either, 0.5},
        {"Dragonfly plate, pink -60, fade in floor",   &plate,       2, 3.5, pink,  60, fadeInFloor, 0.3,  accept, 0.5},
        {"Dragonfly plate, cut 0.3 s after, silence",  &plate,       2, 3.5, none,  0,  cutSilent,   0.3,  refuse},
        {"Calf reverb, clean",                         &calfReverb,  2, 4.5, none,  0,  full,        0,    accept},
        {"Calf reverb, white -60",                     &calfReverb,  2, 4.5, white, 60, full,        0,    accept},
        {"Calf reverb, pink -50",                      &calfReverb,  2, 4.5, pink,  50, full,        0,    accept},
        {"Calf reverb, pink -70",                      &calfReverb,  2, 4.5, pink,  70, full,        0,    accept},
        {"Calf reverb, exported over white -60",       &calfReverb,  2, 4.5, white, 60, afterFloor,  0.5,  accept, 0.0, true},
        {"Calf reverb, fade at 10 dB over 0.4 s",      &calfReverb,  2, 4.5, none,  0,  fade,        10,   either, 0.4},
        {"Calf reverb, cut 0.5 s after",               &calfReverb,  2, 4.5, none,  0,  cutEnded,    0.5,  refuse},
        {"ZamVerb, clean",                             &zam,         2, 2.5, none,  0,  full,        0,    accept},
        {"ZamVerb, white -40",                         &zam,         2, 2.5, white, 40, full,        0,    refuse},
        {"ZamVerb, white -60",                         &zam,         2, 2.5, white, 60, full,        0,    accept},
        {"ZamVerb, pink -70",                          &zam,         2, 2.5, pink,  70, full,        0,    accept},
        {"ZamVerb, stopped at meter -60",              &zam,         2, 2.5, none,  0,  meter,       60,   accept},
        {"ZamVerb, stopped at meter -56",              &zam,         2, 2.5, none,  0,  meter,       56,   accept},
        {"ZamVerb, strip-silenced at -56",             &zam,         2, 2.5, none,  0,  meterSilent, 56,   accept},
        {"ZamVerb, exported over white -60",           &zam,         2, 2.5, white, 60, afterFloor,  0.5,  accept, 0.0, true},
        {"MVerb, clean",                               &mverb,       2, 5.0, none,  0,  full,        0,    accept},
        {"MVerb, white -48",                           &mverb,       2, 5.0, white, 48, full,        0,    accept},
        {"MVerb, white -50",                           &mverb,       2, 5.0, white, 50, full,        0,    accept},
        {"MVerb, white -52",                           &mverb,       2, 5.0, white, 52, full,        0,    accept},
        {"MVerb, white -60",                           &mverb,       2, 5.0, white, 60, full,        0,    accept},
        {"MVerb, pink -70",                            &mverb,       2, 5.0, pink,  70, full,        0,    accept},
        {"MVerb, stopped at meter -70",                &mverb,       2, 5.0, none,  0,  meter,       70,   accept},
        {"MVerb, fade at 3 dB over 0.2 s",             &mverb,       2, 5.0, none,  0,  fade,        3,    either, 0.2},
        {"MVerb, noisy source pink -60",               &mverb,       2, 5.0, pink,  60, full,        0,    accept, 0.0, false, true},
        {"zita-rev1, clean",                           &zitaRev1,    2, 5.0, none,  0,  full,        0,    accept},
        {"zita-rev1, white -60",                       &zitaRev1,    2, 5.0, white, 60, full,        0,    accept},
        {"zita-rev1, white -70",                       &zitaRev1,    2, 5.0, white, 70, full,        0,    accept},
        {"zita-rev1, pink -60",                        &zitaRev1,    2, 5.0, pink,  60, full,        0,    accept},
        {"zita-rev1, pink -70",                        &zitaRev1,    2, 5.0, pink,  70, full,        0,    accept},
        {"zita-rev1, exported over white -60",         &zitaRev1,    2, 5.0, white, 60, afterFloor,  0.5,  accept, 0.0, true},
        {"zita-rev1, fade at 10 dB over 0.2 s",        &zitaRev1,    2, 5.0, none,  0,  fade,        10,   either, 0.2},
        {"zita-rev1, pink -60, fade in floor",         &zitaRev1,    2, 5.0, pink,  60, fadeInFloor, 0.2,  accept, 0.5},
        {"zita-rev1, cut 0.4 s after",                 &zitaRev1,    2, 5.0, none,  0,  cutEnded,    0.4,  refuse},
        {"gverb, clean",                               &gverbRoom,   2, 2.5, none,  0,  full,        0,    accept},
        {"swh plate, clean",                           &plateSwh,    2, 2.5, none,  0,  full,        0,    accept},
        {"a-reverb 2.5 s, clean",                      &aRevLong,    2, 6.0, none,  0,  full,        0,    accept},
        {"a-reverb 0.67 s, clean",                     &aRevShort,   2, 2.5, none,  0,  full,        0,    accept},
        {"MaFreeverb, clean",                          &freeverb,    2, 4.5, none,  0,  full,        0,    accept},
        {"MaGigaverb, clean",                          &gigaverb,    2, 4.5, none,  0,  full,        0,    accept},
        {"guitarix reverb, clean",                     &gxRev,       2, 3.5, none,  0,  full,        0,    accept},
        {"gverb, fade at 15 dB over 0.5 s",            &gverbRoom,   2, 2.5, none,  0,  fade,        15,   either, 0.5},
        {"gverb, fade at 3 dB over 0.5 s",             &gverbRoom,   2, 2.5, none,  0,  fade,        3,    either, 0.5},
        {"swh plate, fade at 3 dB over 0.2 s",         &plateSwh,    2, 2.5, none,  0,  fade,        3,    either, 0.2},
        {"swh plate, cut 18 dB in, silence",           &plateSwh,    2, 2.5, none,  0,  cutFallen,   18,   refuse},
        {"swh plate, pink -60, fade in floor",         &plateSwh,    2, 2.5, pink,  60, fadeInFloor, 0.2,  accept, 0.3},
        {"a-reverb 2.5 s, cut 18 dB in, silence",      &aRevLong,    2, 6.0, none,  0,  cutFallen,   18,   refuse},
        {"a-reverb 0.67 s, fade at 3 dB over 0.5 s",   &aRevShort,   2, 2.5, none,  0,  fade,        3,    either, 0.5},
        {"a-reverb 0.67 s, fade at 15 dB over 0.2 s",  &aRevShort,   2, 2.5, none,  0,  fade,        15,   either, 0.2},
        {"MaFreeverb, pink -60, fade in floor",        &freeverb,    2, 4.5, pink,  60, fadeInFloor, 0.2,  accept, 0.3},
        {"MaFreeverb, stopped at meter -40",           &freeverb,    2, 4.5, none,  0,  meter,       40,   accept},
        {"MaGigaverb, fade at 15 dB over 0.5 s",       &gigaverb,    2, 4.5, none,  0,  fade,        15,   either, 0.5},
    };
    // clang-format on
    return cases;
}

// Gives the descriptions themselves, not the Reverb objects the table uses. The list is kept by
// hand: a description added above has to be entered here as well as in the table, or the two
// disagree. The pointers stay good for the whole program, and each call returns a vector of its
// own.
std::vector<const Lv2Reverb*> foreignReverbs()
{
    // Fifteen descriptions of thirteen plug-ins from seven packages, as the hall and a-reverb are
    // in twice. Code that goes through the list by package or address meets repeats.
    return {&dragonflyHall, &dragonflyHallWithDry,
            &dragonflyRoom, &dragonflyPlate,
            &calf,          &zamVerb,
            &mVerb,         &zita,
            &gverb,         &swhPlate,
            &aReverbLong,   &aReverbShort,
            &maFreeverb,    &maGigaverb,
            &gxReverb};
}
} // namespace sorvan::bench
