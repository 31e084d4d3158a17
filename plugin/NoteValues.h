#pragma once

#include "plugin/ParamIndex.h"

#include <algorithm>
#include <array>

/** One note value of a tempo-synced time: its label and its length in quarter notes
    (T marks a triplet, D a dotted note). */
struct NoteValue
{
    const char* name;
    double beats;
};

/** The note values that synced times choose from; the choice parameters store the row
    index. Constant, any thread. */
struct NoteValues
{
    /** Pre-delay and ducking hold. */
    static constexpr std::array<NoteValue, 13> noteValues{{{"1/64", 0.0625},
                                                           {"1/32T", 1.0 / 12.0},
                                                           {"1/32", 0.125},
                                                           {"1/16T", 1.0 / 6.0},
                                                           {"1/16", 0.25},
                                                           {"1/8T", 1.0 / 3.0},
                                                           {"1/16D", 0.375},
                                                           {"1/8", 0.5},
                                                           {"1/4T", 2.0 / 3.0},
                                                           {"1/8D", 0.75},
                                                           {"1/4", 1.0},
                                                           {"1/4D", 1.5},
                                                           {"1/2", 2.0}}};

    /** Ducking swell. */
    static constexpr std::array<NoteValue, 13> swellNoteValues{{{"1/16", 0.25},
                                                                {"1/8T", 1.0 / 3.0},
                                                                {"1/16D", 0.375},
                                                                {"1/8", 0.5},
                                                                {"1/4T", 2.0 / 3.0},
                                                                {"1/8D", 0.75},
                                                                {"1/4", 1.0},
                                                                {"1/2T", 4.0 / 3.0},
                                                                {"1/4D", 1.5},
                                                                {"1/2", 2.0},
                                                                {"1/2D", 3.0},
                                                                {"1/1", 4.0},
                                                                {"2/1", 8.0}}};

    /** Step of the tempo ducking grid. */
    static constexpr std::array<NoteValue, 9> everyNoteValues{{{"1/16", 0.25},
                                                               {"1/8T", 1.0 / 3.0},
                                                               {"1/8", 0.5},
                                                               {"1/4T", 2.0 / 3.0},
                                                               {"1/8D", 0.75},
                                                               {"1/4", 1.0},
                                                               {"1/4D", 1.5},
                                                               {"1/2", 2.0},
                                                               {"1/1", 4.0}}};

    /** Tempos outside this range (BPM) count as its nearest end for every synced time. */
    static constexpr double minBpm = 20.0;
    static constexpr double maxBpm = 999.0;

    /** Length in ms of a note of `beats` quarter notes at `bpm`, the tempo limited to
        minBpm..maxBpm. Pure, any thread. */
    static constexpr double syncedMs(double beats, double bpm)
    {
        return beats * 60000.0 / std::clamp(bpm, minBpm, maxBpm);
    }

    /** Length in ms at `bpm` of the row that a note choice's plain value `row` picks (see
        sorvan::choiceRow). Pure, any thread. */
    template <std::size_t N> static double rowMs(const std::array<NoteValue, N>& table, float row, double bpm)
    {
        return syncedMs(table[static_cast<std::size_t>(sorvan::choiceRow(row, static_cast<int>(N)))].beats,
                        bpm);
    }

    /** The time of a free/synced pair as the engine gets it: with the sync switch's plain
        value `sync` at 0.5 or more, the length in ms at `bpm` of the row of `table` that the
        note choice's value `note` picks, computed in double and stored as float; otherwise
        the free time `freeMs`. The one rule for the snapshot, the editor and the graphs.
        Pure, any thread. */
    template <std::size_t N>
    static float freeOrSyncedMs(float sync, float note, float freeMs, const std::array<NoteValue, N>& table,
                                double bpm)
    {
        return sync >= 0.5f ? static_cast<float>(rowMs(table, note, bpm)) : freeMs;
    }
};

/** The ducking parameters that the ducking lock keeps as one group. */
inline constexpr std::array<const char*, 19> duckingParamIDs{
    "duckon",        "ducking",       "duckhold",  "duckswell",  "duckcurve",  "duckholdsync", "duckholdnote",
    "duckswellsync", "duckswellnote", "duckkey",   "duckevery",  "duckfrom",   "duckthresh",   "duckratio",
    "duckattack",    "duckrelease",   "duckrange", "ducklowcut", "duckhighcut"};
