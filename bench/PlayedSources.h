#pragma once

// Played and sung phrases for the match bench's corpus, synthesised: a bowed string, a
// nylon and a clean electric guitar, a choir and a sung vowel line. Each plays three notes
// (or chords) 0.6 s apart, holds each 0.5 s and lets it go; what it then does is up to the
// player: releaseSeconds is how long a let-go note takes to fall 60 dB (a bow lifted, a
// string damped, a voice ending its note).

#include <cstdint>
#include <vector>

namespace sorvan::bench
{
enum class Played
{
    strings,  // a bowed string: a slow attack, vibrato, a bright harmonic series
    nylon,    // a plucked nylon string (a Karplus-Strong line with a dark loop filter)
    electric, // a clean electric guitar (the same, brighter and longer)
    choir,    // a choir singing "ah": triads, two detuned singers a note, formants
    vowel     // one voice singing a line of vowels with vibrato
};

constexpr int playedNotes = 3;
constexpr double playedSpacing = 0.6;
constexpr double playedHold = 0.5;
/** Where the last note is let go: the tail measured after it starts here. */
constexpr double playedLetGo = (playedNotes - 1) * playedSpacing + playedHold;

/** The phrase at the rate, seconds long, its peak at 0.5; silence after its notes die. */
std::vector<float> playedPhrase(Played kind, double rate, double seconds, double releaseSeconds,
                                std::uint32_t seed);

const char* playedName(Played kind);
} // namespace sorvan::bench
