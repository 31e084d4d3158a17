/*
 * Drives the plugin's processor as a host would and checks tail length, tempo sync, ducking key,
 * bypass and sidechain handling. Most tests build a HostRig, set parameters, and then for each
 * block set the play head, fill the main and sidechain inputs and call process. Results are read
 * from the rig's buffer, which holds input before the call and output after it, and from the
 * processor's level history and counters. The play head has to be set before process, since the
 * block reads its tempo and position there. Two tests need no rig: one asks a bare processor for
 * its tail length, the other folds distance in a Params.
 */
#include "engine/FarDistance.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/AllocationGuard.h"

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

namespace sorvan::test
{
namespace
{
using Set = juce::AudioChannelSet;

// Takes the sample index since the start of the run, not within the block, so callers pass block *
// size + i and the phase runs on across block borders.
float sineAt(int sample, double hz, double rate, float amplitude)
{
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * sample / rate));
}

/** The level history's bins from the first one written, oldest first. */
std::vector<LevelHistory::Bin> allBins(const SorvanAudioProcessor& processor)
{
    const auto count = static_cast<int>(processor.levelHistory.binCount.load(std::memory_order_acquire));
    // At most the newest 2048 bins come back. With 240 samples a bin at 48 kHz that is 10.24 s,
    // and only within that time does an index into the result equal the bin's place since the
    // start.
    std::vector<LevelHistory::Bin> bins(static_cast<std::size_t>(std::min(count, 2048)));
    processor.levelHistory.copyNewest(bins.data(), static_cast<int>(bins.size()));
    return bins;
}

/** Bins where the key rises above one half: the starts of key pulses. */
std::vector<int> keyOnsets(const std::vector<LevelHistory::Bin>& bins)
{
    std::vector<int> onsets;
    // A key already high in the first bin counts as an onset. Keys of 0, 1, 1, 0, 1 give onsets 1
    // and 4.
    for (std::size_t b = 0; b < bins.size(); ++b)
        if (bins[b].key > 0.5f && (b == 0 || bins[b - 1].key <= 0.5f))
            onsets.push_back(static_cast<int>(b));
    return onsets;
}
} // namespace

TEST(AudioRoad, TailLengthIsDecayTimesTheLargerOfOneAndLowsPlusPreDelay)
{
    struct Case
    {
        float decay;
        float lows;
        float predelayMs;
        int note; // -1: free pre-delay; otherwise the synced note row
        double bpm;
        double seconds;
    };
    // Lows below 1 do not shorten the tail: 3.5 s with lows 0.5 stays 3.5 s, plus 35 ms. Synced
    // rows follow the tempo, held between 20 and 999 BPM: row 10 is one beat, so at 10 BPM it
    // lasts 3 s as at 20 BPM, and row 12 is two beats, so at 1200 BPM it lasts 120 / 999 s.
    const Case cases[] = {
        {3.5f, 0.5f, 35.0f, -1, 120.0, 3.535},  {2.0f, 2.0f, 0.0f, -1, 120.0, 4.0},
        {10.0f, 3.0f, 500.0f, -1, 120.0, 30.5}, {0.3f, 0.25f, 0.0f, -1, 120.0, 0.3},
        {2.0f, 1.0f, 0.0f, 10, 60.0, 3.0},      {2.0f, 2.0f, 0.0f, 4, 120.0, 4.125},
        {1.0f, 0.5f, 0.0f, 10, 10.0, 4.0},      {1.0f, 0.5f, 0.0f, 12, 1200.0, 1.0 + 120.0 / 999.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.decay << " s, lows " << c.lows << ", note " << c.note << " at " << c.bpm);
        SorvanAudioProcessor processor;
        setPlain(processor, "decay", c.decay);
        setPlain(processor, "lows", c.lows);
        setPlain(processor, "predelay", c.predelayMs);
        setPlain(processor, "predelaysync", c.note >= 0 ? 1.0f : 0.0f);
        // A free case carries -1, which is no row, so row 0 is sent; with sync off it has no
        // effect on the result.
        setPlain(processor, "predelaynote", static_cast<float>(std::max(c.note, 0)));
        // The tempo is stored directly because no block runs here to fetch it from a play head.
        processor.bpm.store(c.bpm);
        EXPECT_NEAR(processor.getTailLengthSeconds(), c.seconds, 1e-5);
    }
}

TEST(AudioRoad, FarDistanceTurnsIntoAttackSoftStartAndLessEarlyLevel)
{
    struct Case
    {
        float distance;
        float softStart;
        float early;
        float attack;         // expected
        float softStartAfter; // expected
        float earlyAfter;     // expected
    };
    // Up to 0.5 distance changes nothing. Beyond it the early level falls by 6 dB at 0.75 (a
    // factor of 0.50119) and 12 dB at 1.0 (0.25119), the attack grows from 25 to 200 ms, and soft
    // start gains 0.5 but stops at 1: 0.8 becomes 1.0, not 1.3. In the last case 0.1 times 0.25119
    // would leave about 0.025, which becomes exactly 0.
    const Case cases[] = {
        {0.5f, 0.1f, 0.5f, 0.0f, 0.1f, 0.5f},
        {0.2f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f},
        {0.75f, 0.0f, 0.5f, 0.025f, 0.5f, 0.5f * 0.50119f},
        {1.0f, 0.0f, 0.5f, 0.2f, 0.5f, 0.5f * 0.25119f},
        {1.0f, 0.8f, 0.5f, 0.2f, 1.0f, 0.5f * 0.25119f},
        {1.0f, 0.0f, 0.1f, 0.2f, 0.5f, 0.0f}, // about -26 dB: the control reads "Off"
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.distance);
        sorvan::Params p;
        p.distance = c.distance;
        p.softStart = c.softStart;
        p.early = c.early;
        p.attackSeconds = 0.0f;
        foldFarDistance(p);
        EXPECT_NEAR(p.attackSeconds, c.attack, 1e-6f);
        EXPECT_NEAR(p.softStart, c.softStartAfter, 1e-6f);
        EXPECT_NEAR(p.early, c.earlyAfter, 1e-5f);
        // Distance comes back capped at 0.5, a value that adds nothing, so folding the same Params
        // again does not add the attack a second time.
        EXPECT_EQ(p.distance, std::min(c.distance, 0.5f));
    }
}

TEST(AudioRoad, ProcessBlockAllocatesNothingInAnyKeyModeBypassStateOrOutputLayout)
{
    // Bypassed by the parameter, or by an LV2 host's own switch (processBlockBypassed).
    for (const int keyMode : {0, 1, 2})
        for (const auto& [in, out, byHost] :
             {std::tuple{Set::stereo(), Set::stereo(), false}, std::tuple{Set::mono(), Set::stereo(), false},
              std::tuple{Set::mono(), Set::mono(), false}, std::tuple{Set::stereo(), Set::stereo(), true},
              std::tuple{Set::mono(), Set::stereo(), true}, std::tuple{Set::mono(), Set::mono(), true}})
        {
            SCOPED_TRACE(testing::Message()
                         << (byHost ? "host's switch, " : "parameter, ") << "key " << keyMode << ", "
                         << in.getDescription() << " -> " << out.getDescription());
            HostRig rig(in, out, Set::stereo(), 48000.0, 128,
                        byHost ? juce::AudioProcessor::wrapperType_LV2
                               : juce::AudioProcessor::wrapperType_Undefined);
            auto& p = *rig.processor;
            setPlain(p, "duckkey", static_cast<float>(keyMode));
            setPlain(p, "duckon", 1.0f);
            // A short decay lets the tail die and the processor fall asleep during the quiet
            // bypassed stretch, blocks 40 to 599, which is about 1.5 s.
            setPlain(p, "decay", 0.3f);
            p.softBypass.cutsTailOnStop.store(true);
            rig.head.playing = true;

            // Processing, fading into bypass, bypassed and awake, asleep, fading back, and a
            // transport stop that cuts the tail.
            std::size_t allocations = 0;
            // These flags prove that the run reached sleep and the tail cut. Without them, zero
            // allocations could simply mean that those paths never ran.
            bool sawAsleep = false;
            bool sawCut = false;
            for (int block = 0; block < 700; ++block)
            {
                // Input goes on until block 40, so the fade into bypass at block 20 works on
                // sound, and it returns at block 600 together with the end of bypass. The
                // transport stops at 650, leaving 50 blocks in which to see the cut.
                const bool bypassed = block >= 20 && block < 600;
                if (byHost)
                    rig.hostOff = bypassed;
                else
                    p.softBypass.bypass->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
                // 24000 samples make one beat at 120 BPM and 48 kHz.
                rig.head.ppq = block * 128.0 / 24000.0;
                rig.head.playing = block < 650;
                const bool loud = block < 40 || block >= 600;
                rig.fill(
                    128,
                    [&](int c, int i) {
                        return loud ? sineAt(block * 128 + i, 220.0 + 50 * c, 48000.0, 0.4f) : 0.0f;
                    },
                    [&](int, int i) { return sineAt(block * 128 + i, 80.0, 48000.0, 0.5f); });
                // Created after the parameter change and the fill, so that their allocations are
                // not counted against process.
                AllocationGuard guard;
                rig.process();
                allocations += guard.allocations();
                // Both states are gathered over the whole run, since the processor leaves sleep
                // again before the last block.
                sawAsleep = sawAsleep || p.softBypass.asleep;
                sawCut = sawCut || p.softBypass.cutLatched;
            }
            EXPECT_TRUE(sawAsleep);
            EXPECT_TRUE(sawCut);
            EXPECT_EQ(allocations, 0u);
            // Shows that the wet spectrum was fed as well, so its path is part of the allocation
            // count.
            EXPECT_GT(p.wetSpectrumRing.blockCount.load(), 0);
        }
}

TEST(AudioRoad, ATempoChangeUnderASyncedPreDelayReachesTheEngineAtSmallBlocks)
{
    // The engine hears of settings only when the snapshot moves; a synced pre-delay moves
    // with the host tempo alone, and the engine takes a pre-delay only on such an update.
    const auto onsetAfterTempo = [](double tempo) {
        HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, 16);
        auto& p = *rig.processor;
        setPlain(p, "predelaysync", 1.0f);
        setPlain(p, "predelaynote", 4.0f); // 1/16: 125 ms at 120 BPM
        setPlain(p, "mix", 1.0f);
        // Returns how many samples after the impulse the left output first exceeds 1e-4, or -1 if
        // it never does or no impulse was sent. The impulse is the first sample of the first
        // block, so block * 16 + i counts from it.
        const auto run = [&](int blocks, bool impulse) {
            for (int block = 0; block < blocks; ++block)
            {
                // A whisper of input keeps the engine awake (a sleeping engine snaps to its
                // target on waking, which would hide a change it was never told of).
                rig.fill(
                    16,
                    [&](int c, int i) {
                        // The whisper alternates in sign at 1e-5, a tenth of the level that counts
                        // as an onset.
                        return impulse && block == 0 && i == 0 ? 1.0f : (i + c) % 2 == 0 ? 1e-5f : -1e-5f;
                    },
                    [](int, int) { return 0.0f; });
                rig.process();
                for (int i = 0; i < 16; ++i)
                    if (impulse && std::abs(rig.buffer.getSample(0, i)) > 1e-4f)
                        return block * 16 + i;
            }
            return -1;
        };
        // 100 blocks are 33 ms at the rig's starting tempo. After that nothing but the tempo
        // changes, so a later onset can come only from the tempo reaching the engine.
        run(100, false);
        rig.head.tempo = tempo;
        run(300, false); // past the pre-delay's 30 ms crossfade
        // 2000 blocks are 667 ms, well beyond the 250 ms that a 1/16 lasts at 60 BPM.
        return run(2000, true);
    };
    const int at120 = onsetAfterTempo(120.0);
    const int at60 = onsetAfterTempo(60.0);
    ASSERT_GT(at120, 0);
    // Taking the difference cancels whatever delay the reverb itself adds before its first sound.
    // What remains is 250 less 125 ms, or 6000 samples, give or take one block.
    EXPECT_NEAR(at60 - at120, 6000, 16) << "125 ms more pre-delay at half the tempo";
}

TEST(AudioRoad, TempoKeyPulsesOnTheGridLines)
{
    // 48 kHz, 64-sample blocks, three seconds: 600 level bins of 240 samples.
    const auto grid = [](int first, int spacing) {
        // Turns pulse positions in samples into level bins, rounding down. Triplets do not start
        // on bin edges: 16000 / 240 is 66.7, so the onset belongs to bin 66 although the pulse
        // covers just its last third.
        std::vector<int> bins;
        for (int s = first; s < 3 * 48000; s += spacing)
            bins.push_back(s / 240);
        return bins;
    };
    struct Case
    {
        const char* what;
        bool givesPosition;
        bool playing;
        bool hasPpq;
        double startPpq;
        double bpm;
        // These rows are not those of predelaynote: here row 0 is 1/16 and row 5 is 1/4, while
        // there 1/16 is row 4.
        int every; // row of the grid's note values
        std::vector<int> onsets;
    };
    // Spacings are in samples. A beat at 120 BPM is 24000, at 90 BPM 32000, and a 1/8 triplet is a
    // third of a beat, 8000. Starting at beat 1.3 leaves 0.7 beats to the next line, so the first
    // pulse comes at sample 16800, bin 70. A 1/16 at 10 BPM is a quarter of the 144000-sample beat
    // at 20 BPM, 36000.
    const Case cases[] = {
        {"1/4 at 120 from beat 0", true, true, true, 0.0, 120.0, 5, grid(0, 24000)},
        {"stopped transport", true, false, true, 0.0, 120.0, 5, {}},
        {"starting mid-step waits for the next beat", true, true, true, 1.3, 120.0, 5, grid(16800, 24000)},
        {"starting on a beat pulses at once", true, true, true, 1.0, 120.0, 5, grid(0, 24000)},
        {"no position: the grid runs free", false, false, false, 0.0, 120.0, 5, grid(0, 24000)},
        {"a tempo without a position", true, true, false, 0.0, 90.0, 5, grid(0, 32000)},
        {"1/8T at 120", true, true, true, 0.0, 120.0, 1, grid(0, 8000)},
        {"1/16 at 10 BPM counts as 20 BPM", true, true, true, 0.0, 10.0, 0, grid(0, 36000)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, 64);
        auto& p = *rig.processor;
        setPlain(p, "duckkey", 2.0f);
        setPlain(p, "duckevery", static_cast<float>(c.every));
        rig.head.givesPosition = c.givesPosition;
        rig.head.playing = c.playing;
        rig.head.tempo = c.bpm;
        // The position advances at the same limited tempo the grid uses. At 10 BPM an unlimited
        // step would move the beats at half the grid's speed and the two would disagree.
        const double beatsPerSample = std::clamp(c.bpm, 20.0, 999.0) / 60.0 / 48000.0;
        for (int block = 0; block < 3 * 48000 / 64; ++block)
        {
            if (c.hasPpq)
                rig.head.ppq = c.startPpq + block * 64 * beatsPerSample;
            rig.fill(
                64, [](int, int) { return 0.0f; }, [](int, int) { return 0.0f; });
            rig.process();
        }
        const auto bins = allBins(p);
        // 2250 blocks of 64 are 144000 samples, which fill exactly 600 bins.
        ASSERT_EQ(bins.size(), 600u);
        EXPECT_EQ(keyOnsets(bins), c.onsets);
        // Only for quarter notes at 120 BPM from the start is the second pulse known to begin at
        // sample 24000, the very edge of bin 100.
        if (!c.onsets.empty() && c.onsets[0] == 0 && c.every == 5 && c.bpm == 120.0)
        {
            // Each pulse is 10 ms of 1.0: exactly two bins when it starts on a bin.
            EXPECT_EQ(bins[100].key, 1.0f);
            EXPECT_EQ(bins[101].key, 1.0f);
            EXPECT_EQ(bins[102].key, 0.0f);
        }
    }
}
TEST(AudioRoad, MonoInputUnderStereoOutputKeysFromTheStereoSidechain)
{
    // Buffer channels: 0 the mono input, 1 and 2 the sidechain; the outputs are 0 and 1, so
    // the second output shares its memory with the sidechain's left channel.
    HostRig rig(Set::mono(), Set::stereo(), Set::stereo(), 48000.0, 256);
    auto& p = *rig.processor;
    setPlain(p, "duckkey", 1.0f);
    setPlain(p, "duckon", 1.0f);
    // The checks below address channels by number, so they hold only for this shared layout of
    // three.
    ASSERT_EQ(rig.channels(), 3);

    for (int block = 0; block < 20; ++block)
    {
        // The two sidechain channels differ, so the expected 0.6 can come only from their mean;
        // the left alone would read 0.8 and the right 0.4.
        rig.fill(
            256, [](int, int) { return 0.0f; }, [](int c, int) { return c == 0 ? 0.8f : 0.4f; });
        rig.process();
        for (int i = 0; i < 256; ++i)
        {
            // Output 1 lies over the sidechain's left channel, so the key has to be taken from it
            // before the output is written, and the host's samples must not remain there
            // afterwards.
            ASSERT_EQ(rig.buffer.getSample(1, i), 0.0f) << "the silent input's reverb, not the sidechain";
            ASSERT_EQ(rig.buffer.getSample(2, i), 0.0f) << "channels past the output are cleared";
        }
    }
    const auto bins = allBins(p);
    ASSERT_FALSE(bins.empty());
    for (const auto& bin : bins)
    {
        EXPECT_FLOAT_EQ(bin.key, 0.6f) << "the key is the mean of both sidechain channels";
        EXPECT_EQ(bin.input, 0.0f);
    }
    // The sidechain is loud up to the end of the last block, so no silence has built up.
    EXPECT_EQ(p.sidechainSilence.load(), 0);

    // The other way round: the mono input rings in both outputs and does not key.
    for (int block = 0; block < 20; ++block)
    {
        rig.fill(
            256, [&](int, int i) { return sineAt(block * 256 + i, 330.0, 48000.0, 0.5f); },
            [](int, int) { return 0.0f; });
        rig.process();
    }
    EXPECT_GT(rig.buffer.getRMSLevel(0, 0, 256), 0.05f);
    EXPECT_GT(rig.buffer.getRMSLevel(1, 0, 256), 0.05f);
    // The newest bin lies well inside the second run, where the main input sounds and the
    // sidechain is silent.
    EXPECT_EQ(allBins(p).back().key, 0.0f);
}

TEST(AudioRoad, SidechainSilenceCountsSamplesSinceTheSidechainLastRose)
{
    HostRig rig(Set::stereo(), Set::stereo(), Set::mono(), 48000.0, 480);
    auto& p = *rig.processor;
    // The limit is four seconds in samples: 192000 at 48 kHz and, further down, 176400 at 44.1
    // kHz.
    EXPECT_EQ(p.sidechainSilenceLimit.load(), 192000);
    // Before any block the count stands at its ceiling, so a sidechain that has never sounded
    // reads as long silent rather than as just heard.
    EXPECT_EQ(p.sidechainSilence.load(), 1 << 30);

    // The sidechain has a single non-zero sample in each block, at index 100, so one sample must
    // be enough to be noticed.
    const auto run = [&](int blocks, float sidechain) {
        for (int block = 0; block < blocks; ++block)
        {
            rig.fill(
                480, [](int, int) { return 0.0f; }, [&](int, int i) { return i == 100 ? sidechain : 0.0f; });
            rig.process();
        }
    };
    run(1, 0.5f);
    // The count works in whole blocks: the 379 silent samples after the pulse are not added.
    EXPECT_EQ(p.sidechainSilence.load(), 0);
    run(500, 0.0001f); // 5 s at the threshold count as silent
    // 500 blocks of 480 samples. A level of exactly 0.0001 does not reset the count; it has to be
    // exceeded.
    EXPECT_EQ(p.sidechainSilence.load(), 240000);
    EXPECT_GT(p.sidechainSilence.load(), p.sidechainSilenceLimit.load());
    // A negative sample just past the threshold resets the count, so magnitude decides, not sign.
    run(1, -0.00011f);
    EXPECT_EQ(p.sidechainSilence.load(), 0);

    // Without a sidechain the count grows up to 2^30.
    HostRig none(Set::stereo(), Set::stereo(), Set::disabled(), 44100.0, 480);
    EXPECT_EQ(none.processor->sidechainSilenceLimit.load(), 176400);
    // Adding 480 to this would pass 2^30. The count must stop there, because one that kept growing
    // would in the end overflow its int.
    none.processor->sidechainSilence.store((1 << 30) - 100);
    none.fill(
        480, [](int, int) { return 0.0f; }, [](int, int) { return 0.0f; });
    none.process();
    EXPECT_EQ(none.processor->sidechainSilence.load(), 1 << 30);
}

TEST(AudioRoad, AwkwardHostsNeitherCrashNorClick)
{
    // A 220 Hz sine at 0.5 moves by at most 0.015 per sample and the reverb adds about as
    // much again; a click, a dropout or a block of garbage moves far more.
    constexpr float clickStep = 0.04f;
    enum class Head
    {
        steady,
        none,
        noPosition,
        tempoOnly,
        jumping,
        stopping
    };
    struct Case
    {
        const char* what;
        Set out;
        Set sidechain;
        bool sidechainSounds; // every other 20 blocks
        int key;
        Head head;
        // Block length the processor is prepared for. The host then sends hostBlock samples, which
        // may be far more, as with 1000 against 128, and these must still be processed in full.
        int prepared;
        int hostBlock;
    };
    const Case cases[] = {
        {"blocks larger than prepared, sidechain key", Set::stereo(), Set::stereo(), true, 1, Head::steady,
         128, 1000},
        {"blocks larger than prepared, mono, tempo key", Set::mono(), Set::mono(), true, 2, Head::steady, 64,
         777},
        {"odd small blocks", Set::stereo(), Set::stereo(), true, 2, Head::steady, 512, 37},
        {"no play head", Set::stereo(), Set::stereo(), true, 2, Head::none, 256, 256},
        {"a play head without a position", Set::stereo(), Set::stereo(), true, 2, Head::noPosition, 256, 256},
        {"a tempo without a musical position", Set::stereo(), Set::stereo(), true, 2, Head::tempoOnly, 256,
         256},
        {"a transport that jumps", Set::stereo(), Set::stereo(), true, 2, Head::jumping, 256, 256},
        {"a transport that starts and stops, cutting the tail", Set::stereo(), Set::stereo(), true, 2,
         Head::stopping, 256, 256},
        {"a disabled sidechain as the key", Set::stereo(), Set::disabled(), false, 1, Head::steady, 256, 256},
        {"a silent sidechain as the key", Set::stereo(), Set::stereo(), false, 1, Head::steady, 256, 256},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostRig rig(c.out, c.out, c.sidechain, 48000.0, c.prepared);
        auto& p = *rig.processor;
        setPlain(p, "duckkey", static_cast<float>(c.key));
        setPlain(p, "duckon", 1.0f);
        // Ducking is on and driven by the key under test, so a key that starts, stops or jumps
        // acts on the measured output.
        setPlain(p, "ducking", 1.0f);
        p.softBypass.cutsTailOnStop.store(c.head == Head::stopping);
        // With the play head removed, what the loop sets on rig.head no longer reaches the
        // processor.
        if (c.head == Head::none)
            p.setPlayHead(nullptr);
        rig.head.givesPosition = c.head != Head::noPosition;
        rig.head.playing = true;

        // Kept across blocks, so the step from one block's last sample to the next one's first is
        // measured too. That is where a badly joined block would click.
        float previous = 0.0f;
        float largestStep = 0.0f;
        float peak = 0.0f;
        int sample = 0;
        for (int block = 0; sample < 2 * 48000; ++block)
        {
            const int n = c.hostBlock;
            rig.head.ppq = sample / 24000.0;
            if (c.head == Head::jumping)
                rig.head.ppq = (block % 7) * 1.37 - 2.0;
            else if (c.head == Head::tempoOnly)
                rig.head.ppq = {};
            else if (c.head == Head::stopping)
                rig.head.playing = (block / 40) % 2 == 0;
            // Off for the first 20 blocks, then on for 20. It switches on in mid-phase, so the key
            // begins abruptly and the output gain still has to move smoothly.
            const bool sidechainOn = c.sidechainSounds && (block / 20) % 2 == 1;
            rig.fill(
                n, [&](int, int i) { return sineAt(sample + i, 220.0, 48000.0, 0.5f); },
                [&](int, int i) { return sidechainOn ? sineAt(sample + i, 90.0, 48000.0, 0.5f) : 0.0f; });
            rig.process();
            for (int i = 0; i < n; ++i)
            {
                const float y = rig.buffer.getSample(0, i);
                // Checked before the maxima, because std::max keeps its first argument when
                // compared with a NaN, and a broken sample would otherwise go unnoticed.
                ASSERT_TRUE(std::isfinite(y));
                largestStep = std::max(largestStep, std::abs(y - previous));
                peak = std::max(peak, std::abs(y));
                previous = y;
            }
            sample += n;
        }
        EXPECT_LT(largestStep, clickStep);
        // Silence would pass the step check easily, so the output must also have been clearly
        // audible at some point.
        EXPECT_GT(peak, 0.3f);
    }
}
} // namespace sorvan::test
