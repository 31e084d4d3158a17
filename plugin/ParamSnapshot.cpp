/*
 * Gathers the parameters' current values into one sorvan::Params. readParams loads each value by
 * its ParamIndex and resolves switches, synced note lengths and decibels on the way. setCalmHighs
 * handles a switch kept outside the parameters, in an atomic and in the saved tree.
 */
#include "plugin/NoteValues.h"
#include "plugin/ProcessorState.h"
#include "plugin/SorvanAudioProcessor.h"

#include <algorithm>
#include <cmath>

sorvan::Params SorvanAudioProcessor::readParams() const
{
    const auto value = [this](int index) { return paramValues[static_cast<std::size_t>(index)]->load(); };
    const auto on = [&value](int index) { return value(index) > 0.5f; };
    // A band that is switched off reads as 0 dB, while its frequency still passes through.
    const auto gainIf = [&](int onIndex, int gainIndex) { return on(onIndex) ? value(gainIndex) : 0.0f; };

    using P = sorvan::ParamIndex;
    sorvan::Params p;
    // Fixed voicings no longer reach this point: migrateState rewrites an older "type" as explicit
    // settings.
    p.type = sorvan::Custom;
    p.decay = value(P::decay);
    p.size = value(P::size);
    p.density = value(P::density);
    p.predelayMs = NoteValues::freeOrSyncedMs(value(P::predelaySync), value(P::predelayNote),
                                              value(P::predelay), NoteValues::noteValues, bpm.load());
    p.highs = value(P::highs);
    p.lows = value(P::lows);
    p.highCrossoverHz = value(P::highXover);
    p.lowCrossoverHz = value(P::lowXover);
    p.lowCutHz = value(P::lowCut);
    p.lowCut24 = value(P::lowCutSlope) > 0.5f ? 1.0f : 0.0f;
    p.highCutHz = value(P::highCut);
    const float highSlope = value(P::highCutSlope);
    // The rows are 0, 1 and 2, so Vintage (2) passes both tests and sets both flags, while 24
    // dB/oct (1) sets only this one.
    p.highCut24 = highSlope > 0.5f ? 1.0f : 0.0f;
    p.highCutVintage = highSlope > 1.5f ? 1.0f : 0.0f;
    p.lowCutOn = on(P::lowCutOn) ? 1.0f : 0.0f;
    p.highCutOn = on(P::highCutOn) ? 1.0f : 0.0f;
    p.eqLowHz = value(P::eqLowFreq);
    p.eqLowDb = gainIf(P::eqLowOn, P::eqLowGain);
    p.eqMidHz = value(P::eqMidFreq);
    p.eqMidDb = gainIf(P::eqMidOn, P::eqMidGain);
    p.eqMidQ = value(P::eqMidQ);
    p.eqHighHz = value(P::eqHighFreq);
    p.eqHighDb = gainIf(P::eqHighOn, P::eqHighGain);
    p.eqTiltDb = value(P::eqTilt);
    p.mod = value(P::mod);
    p.modRate = value(P::modRate);
    p.chorusRate = value(P::chorusRate);
    p.width = value(P::width);
    const float bassMono = value(P::bassMono);
    // Values under 60 Hz become 0: 59 gives 0, 60 stays 60.
    p.bassMonoHz = bassMono >= 60.0f ? bassMono : 0.0f;
    p.attackSeconds = value(P::cAttack) * 0.001f;

    const int trigger = sorvan::choiceRow(value(P::duckKey), 3);
    const int follows = static_cast<int>(value(P::duckFrom));
    const bool tempoKey = trigger == 2;
    // Off wins over everything else. When on, following the level fixes the amount at 1 and
    // ignores the Ducking knob, unless the trigger is Tempo, which overrides the follow choice
    // here and in the two flags below.
    if (!on(P::duckOn))
        p.ducking = 0.0f;
    else
        p.ducking = !tempoKey && follows == 2 ? 1.0f : value(P::ducking);
    p.duckHoldMs = NoteValues::freeOrSyncedMs(value(P::duckHoldSync), value(P::duckHoldNote),
                                              value(P::duckHold), NoteValues::noteValues, bpm.load());
    // Swell has its own note table, the one whose names the layout lists, so a row means the same
    // length in both.
    p.duckSwellMs = NoteValues::freeOrSyncedMs(value(P::duckSwellSync), value(P::duckSwellNote),
                                               value(P::duckSwell), NoteValues::swellNoteValues, bpm.load());
    p.duckCurve = value(P::duckCurve);
    p.duckTempo = tempoKey;
    p.duckFromNoteStart = !tempoKey && follows == 1;
    p.duckFromLevel = !tempoKey && follows == 2;
    p.duckThresholdDb = value(P::duckThresh);
    p.duckRatio = value(P::duckRatio);
    p.duckAttackMs = value(P::duckAttack);
    p.duckReleaseMs = value(P::duckRelease);
    p.duckRangeDb = value(P::duckRange);
    p.duckLowCutHz = value(P::duckLowCut);
    p.duckHighCutHz = value(P::duckHighCut);
    p.tame = value(P::tame);
    p.distance = value(P::distance);
    p.softStart = value(P::softStart);
    p.mix = wetOnly.load(std::memory_order_relaxed) ? 1.0f : value(P::mix);
    p.freeze = on(P::freeze);
    const float earlyDb = value(P::cEarlyDb);
    // The bottom of the range is silence, not -24 dB. Above it 0 dB gives 0.5 and 12 dB about
    // 1.99, the inverse of the conversion in migrateState.
    p.early = earlyDb <= -23.999f ? 0.0f : 0.5f * std::pow(10.0f, std::min(earlyDb, 12.0f) / 20.0f);
    p.chorus = value(P::chorus);
    return p;
}

void SorvanAudioProcessor::setCalmHighs(bool on)
{
    // The atomic takes effect for its readers, and the tree property is what gets saved;
    // ProcessorState::load sets the atomic again from it.
    calmHighs.store(on, std::memory_order_relaxed);
    parameters.state.setProperty(sorvan::calmHighsId, on, nullptr);
}
