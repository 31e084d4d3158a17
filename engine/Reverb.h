#pragma once

// The reverb engine: one self-contained object that turns a stereo block in place into
// dry plus reverb. The owner writes `target` and sets `dirty`, copies the calm-highs
// switch into `calmHighs`, and calls process(). The engine walks the block in chunks of
// at most 32 samples: it glides `current` toward `target`, recomputes coefficients when
// something moved, and either renders the chunk (8-wide or 4-wide lanes, chosen at
// prepare) or sleeps while input and tail are silent.
//
// Threading: one thread at a time per object, no locks or atomics inside. The only state
// shared between objects are two read-only tap tables built once per process.
//
// Memory: everything is taken in prepare(); reset(), process() and the coefficient
// updates never allocate.

#include "engine/BrightOnset.h"
#include "engine/KnobLaws.h"
#include "engine/Params.h"
#include "engine/Tame.h"
#include "engine/dsp/DelayLine.h"
#include "engine/dsp/Filters.h"
#include "engine/dsp/SpreadClear.h"

#include <array>
#include <complex>
#include <cstdint>

namespace sorvan
{
/** A voicing in stored units: early level (linear gain x 0.5) and a chorus knob position. */
struct CustomShape
{
    float early = 0.0f;
    float chorus = 0.0f;

    /** The shape of an old fixed voicing. */
    static CustomShape like(ReverbType type);
};

/** Ducking settings derived once per chunk from the glided settings. */
struct DuckSettings
{
    float amount = 0.0f;
    float swellStep = 0.0f; // per-sample advance of the swell position
    float curve = 0.0f;
    float curvePower = 1.0f;
    int holdSamples = 0;
    bool fromNoteStart = false;
    bool fromLevel = false;
    float threshold = 1.0f; // linear
    float thresholdDb = 0.0f;
    float ratioSlope = 0.0f;
    float rangeDb = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
};

float legacyChorusOf(ReverbType type);
float legacySpaceOf(ReverbType type);
float legacyToneOf(ReverbType type);

class Reverb
{
public:
    struct Voicing
    {
        float chorusDepth = 0.0f; // 0..32
        float earlyGain = 0.0f;   // linear 0..4
    };

    /** Replacement values an old tone control gives four settings. */
    struct ToneFold
    {
        float highs = 0.0f;
        float lowCutHz = 0.0f;
        float highCutHz = 0.0f;
        float highCrossoverHz = 0.0f;
    };

    /** One early reflection pattern: tap positions as fractions of the pattern length and
        signed gains, left channel first. */
    struct EarlyShape
    {
        float time[2][20];
        float gain[2][20];
    };
    using EarlyDelays = std::array<std::array<int, 20>, 2>;
    using EarlyFracs = std::array<std::array<float, 20>, 2>;

    /** One read delay in samples per tank lane. */
    struct TapBank
    {
        std::int32_t delay[16];
    };

    /** The attack swell taps of one attack length. */
    struct SwellTapSet
    {
        float attackSamples;
        std::int32_t delay[16][8];
        float frac[16][8];
    };

    struct SwellBlend
    {
        float rawGain = 1.0f;
        float tapGain = 0.0f;
    };

    /** A smooth random walk per tank lane. */
    struct Walk
    {
        float point[4][16];
        float phase[16];
        float step[16];
        std::uint32_t seed[16];
        float curve[3][16];
        int refresh; // bit k: lane k's curve must be recomputed
    };

    /** The 8-wide renderer, compiled in its own AVX translation unit. */
    struct AvxPath
    {
        static void chunk(Reverb& r, float* L, float* R, int n, float* traceA, float* duckGainOut,
                          const float* keyL, const float* keyR, float* traceB, float* traceC);
    };
    /** The 4-wide renderer, built for the baseline instruction set. */
    struct SsePath
    {
        static void chunk(Reverb& r, float* L, float* R, int n, float* traceA, float* duckGainOut,
                          const float* keyL, const float* keyR, float* traceB, float* traceC);
    };

    static constexpr float maxLows = 3.0f;

    Reverb();
    ~Reverb();
    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    /** Allocates. Prepares for a sample rate of 8 kHz to 768 kHz and resets. Returns false
        (and leaves the engine passing audio through untouched) for any other rate or when
        memory runs out. maxBlock is not needed: the engine works in 32-sample chunks. */
    bool prepare(double sampleRate, int maxBlock);
    /** True after a successful prepare. */
    bool isPrepared() const { return prepared; }
    /** Silences every memory and detector; the next chunk snaps to the target settings.
        Audio thread safe and cheap: the delay memories are zeroed over the following chunks,
        at most clearFloatsPerSecond per second of audio, while the engine passes only the dry
        signal (wet and traces silent); only the settings move meanwhile (snap, glides), so
        once done the engine is in exactly the state of a freshly prepared one. */
    void reset();
    /** Audio thread, for an owner that will call reset() before the next process() (its
        effect sleeps): does up to n samples' worth of the clearing that reset() spreads, so
        the reset finds the memories silent already. */
    void clearAhead(int n);
    /** True while a reset's clearing is still under way. */
    bool clearing() const { return wipe.pending(); }
    /** Floats of delay memory zeroed per second of audio while clearing: 1 GiB/s, a small
        share of a block's period at any rate. */
    static constexpr double clearFloatsPerSecond = 268435456.0;

    /** Renders n samples of L and R in place. The trace and key pointers may be null;
        the key is used only when both channels are given. Per sample, with g the duck gain:
        traceA = g (wetL + wetR) / 2, traceB = g max(|wetL|, |wetR|), traceC = g (wetL - wetR) / 2,
        duckGainOut = g. */
    void process(float* L, float* R, int n, float* traceA = nullptr, float* duckGainOut = nullptr,
                 const float* keyL = nullptr, const float* keyR = nullptr, float* traceB = nullptr,
                 float* traceC = nullptr);

    // Block loop
    void startAtSettings();
    bool glideParams(int n);
    void snapToTargets(float predelaySamples, float attackSamples);
    int sleepAfterSamples() const;
    void sleepChunk(float* L, float* R, int n, float* traceA, float* duckGainOut, const float* keyL,
                    const float* keyR, float* traceB, float* traceC);
    /** One chunk of a reset's clearing: the dry signal only; no signal state moves. */
    void clearChunk(float* L, float* R, int n, float* traceA, float* duckGainOut, float* traceB,
                    float* traceC);
    /** Floats to clear for n samples of audio. */
    std::size_t clearBudget(int n) const;

    // Preparation steps
    void pickSimdPath();
    void allocateBuffers();
    void setTimeConstants();
    void startAtHallDistance();
    void clearTank();
    void restartWalks();
    void clearInput();
    void clearEarly();
    void clearSoftStart();
    void clearOutputFilters();
    void restartSoftStart();
    /** Brings the ducking detectors to rest (hold, swell, envelopes, trigger state); the
        running duck gain is left where it stands. */
    void restartDucking();

    // Coefficient updates
    void updateCoefficients();
    void updateDensity();
    float updateLoopFilters();
    void updateMotion(const Voicing& voicing);
    void setFixedFilters();
    void diffuserLengthsFor(float scale, std::array<float, 4>& left, std::array<float, 4>& right) const;
    void updateCutFilters();
    void setVintageWall();
    void updateWetEq();
    void updateLevels(const Voicing& voicing, float loopSum);
    /** The next update recomputes every part (after a new rate). */
    void forgetUpdateKeys();

    // Ducking detection
    DuckSettings duckSettings() const;
    void triggerLevels(const float* keyL, const float* keyR, float* peak, float* mid, int n);
    /** The ducking detection of one chunk (awake or asleep): keys from keyL/keyR when both
        are given, else from the input, and writes the duck gain of each sample to gainOut. */
    void runDuckDetection(const float* inL, const float* inR, int n, const float* keyL, const float* keyR,
                          float* gainOut);

    // Early reflections and distance
    static EarlyShape earlyShapeFor(float distance);
    static float earlyStartMs(float size, float distance);
    static float earlyEndMs(float size, float distance);
    void earlyTimesFor(float roomScale, float distance, float& startSamples, float& endSamples) const;
    void earlyTapsFor(float roomScale, float distance, const EarlyShape& shape, EarlyDelays& delays,
                      EarlyFracs& fractions, float timeScale) const;
    static float earlyEnvelope(const Params& p, float timeMs);
    /** earlyEnvelope at 0, 1, … count − 1 ms into out, equal to calling it per time, with the
        peak searched once (a per-time call searches the whole pattern each time). */
    static void earlyEnvelopeCurve(const Params& p, float* out, int count);
    void setDistance(float distance);
    void glideDistance(float weight);

    // Knob laws, voicings and legacy mapping
    static float roomScale(float size);
    static float sizeForLegacy(float size, float space);
    static float loopApScale(float roomScale);
    static float diffuserScale(float size);
    static Voicing customVoicing(const CustomShape& shape);
    static Voicing voicingFor(ReverbType type);
    static Voicing voicingFor(const Params& p);
    static ToneFold foldLegacyTone(const Params& p, float tone);

    // Estimators
    static engine::SvfMix highBand(float hz, float highs, float loopSamples, float decaySeconds, float fs,
                                   float freeze);
    /** What highBand makes for one corner, highs ratio and decay, whatever the loop: the kind
        of section, its prewarped corner and q, and the factor of the loop's pass time in the
        exponent of its gain. The sixteen lanes of an update share one. */
    struct HighBandShape
    {
        bool bell = false;
        float warped = 0.0f;
        float q = 0.0f;
        float decayFactor = 0.0f; // 1 / max(ratio x decay, 0.01) - 1 / decay, 1/s
    };
    static HighBandShape highBandShape(float hz, float highs, float decaySeconds, float fs);
    /** The high band of one loop: highBand(hz, highs, loopSamples, decaySeconds, fs, freeze)
        equals highBand(highBandShape(hz, highs, decaySeconds, fs), loopSamples, fs, freeze). */
    static engine::SvfMix highBand(const HighBandShape& shape, float loopSamples, float fs, float freeze);
    static float meanLoopMs(const Params& p);
    static float bandGainAt(const Params& p, float hz, float loopMs);
    static float decayAt(const Params& p, float hz);
    static float lowCrossoverHz(const Params& p);
    static float highCrossoverHz(const Params& p);
    static float lowProbeHz(const Params& p);
    static float highProbeHz(const Params& p);
    static float estimateLowDecaySeconds(const Params& p);
    static float estimateHighDecaySeconds(const Params& p);
    static float estimateEarlyDb(const Params& p);
    static float estimateSmoothness(const Params& p);
    static float estimateAttackSeconds(const Params& p);
    static float eqResponseDb(const Params& p, float hz);
    /** One frequency of the EQ estimator with the terms that no setting changes worked out. */
    struct EqProbe
    {
        float hz = 1000.0f;
        std::complex<float> z{1.0f, 0.0f}; // unit-circle point at the estimators' rate
        float wallDb = 0.0f;               // the vintage wall's response
    };
    static EqProbe eqProbe(float hz);
    /** eqResponseDb at n probes, the sections designed once: each value equals
        eqResponseDb(p, probes[i].hz) exactly. For callers that evaluate many settings at a
        fixed set of frequencies (the match's EQ fit). */
    static void eqResponseDb(const Params& p, const EqProbe* probes, int n, float* db);
    static float levelProbeHz(int band);
    static float autoLevelFor(const Params& p, float sampleRate);
    /** autoLevelFor in two halves, each kept with the settings it was worked out from: the
        loop half (decay, size, lows, highs and their crossovers, at one rate) designs the
        loop filters and evaluates them at the ten probes; the EQ half (cuts, vintage wall, EQ
        bands) weighs the probes and evaluates the EQ there. So a moving EQ leaves the loop
        filters standing and a moving decay the EQ. Holds no pointers; never allocates. */
    class LevelParts
    {
    public:
        static constexpr int bands = 10;
        /** autoLevelFor(p, sampleRate), bit for bit; recomputes only the halves whose
            settings differ (as floats, so a NaN never matches) from the last call's. */
        float levelFor(const Params& p, float sampleRate);
        /** The next call recomputes both halves. */
        void forget() { loopValid = eqValid = false; }

    private:
        void updateLoopHalf(const Params& p, float sampleRate);
        void updateEqHalf(const Params& p);

        bool loopValid = false;
        float loopKey[7] = {};
        float pointsRate = 0.0f;
        double pointRe[bands] = {}; // the probes on the unit circle at pointsRate
        double pointIm[bands] = {};
        float actual[bands] = {};    // the loops' energy with p's shaping, per probe
        float reference[bands] = {}; // the same with the reference shaping

        bool eqValid = false;
        float eqKey[15] = {};
        bool probesReady = false;
        EqProbe probes[bands];
        double loudness[bands] = {}; // each probe's loudness weight
        float cutsDb[bands] = {};    // the response of the cuts and the wall alone
        bool counts[bands] = {};     // the cuts leave the probe some weight
        double weight[bands] = {};   // loudness weight through the cuts
        double eqWeight[bands] = {}; // the same through the cuts and the EQ gains
    };
    static float highsForLegacyDamping(const Params& p, float damping, float tone);

    // Tank output taps and attack swell
    static void buildTapTables();
    void setInnerTaps(float roomScale, TapBank (&banks)[3]) const;
    void setSwellTaps(SwellTapSet& set, float attackSamples) const;
    SwellBlend swellBlendFor(const SwellTapSet& set) const;
    void swellInputRun(const SwellTapSet& set, SwellBlend blend, int lane, const float* in, int n,
                       float* out) const;
    template <typename L>
    void swellRun(const SwellTapSet& set, SwellBlend blend, int lane, const float* in, int n,
                  float* out) const;
    float rawShareFor(float attackSamples) const;
    static float duckSwellShape(float t, float curve);
    static float duckSwellShape(float t, float curve, float power);
    static float duckSwellPower(float curve);

    /** The 4-wide (F4) and 8-wide (F8) renderer of one chunk of 1..32 samples. */
    template <typename F>
    void processChunk(float* L, float* R, int n, float* traceA, float* duckGainOut, const float* keyL,
                      const float* keyR, float* traceB, float* traceC);

    // Stages of the chunk renderer that compute the same values at every lane width. They
    // live in ordinary translation units; only the tank is written over the lane type.
    struct ChunkFrame;
    void chunkPrologue(ChunkFrame& f);
    void startGeometryChange(ChunkFrame& f);
    void glideDistanceStage(ChunkFrame& f);
    void calmCopyState(ChunkFrame& f);
    void rebuildTapGeometry(ChunkFrame& f);
    void prepareChunkInput(ChunkFrame& f, const float* L, const float* R);
    template <typename F> void deEssStage(ChunkFrame& f);
    void duckKeyStage(ChunkFrame& f, const float* inL, const float* inR, const float* keyL,
                      const float* keyR);
    void duckGainStage(ChunkFrame& f, float* duckGainOut);
    void dryPathStage(ChunkFrame& f, float* L, float* R);
    void predelayStage(ChunkFrame& f);
    template <typename F> void earlyTapStage(ChunkFrame& f);
    void distanceLowpassStage(ChunkFrame& f);
    template <typename F> void diffuserStage(ChunkFrame& f);
    template <typename F> void swellInputStage(ChunkFrame& f);
    void lineGeometryStage(ChunkFrame& f);
    template <typename F> void innerTapStage(ChunkFrame& f);
    template <typename F> void softStartStages(ChunkFrame& f);
    void feedFilterStage(ChunkFrame& f, int laneWidth);
    void cutFilterStage(ChunkFrame& f);
    template <typename F> void cutStage(ChunkFrame& f);
    void wetEqStage(ChunkFrame& f);
    void wallWidthStage(ChunkFrame& f);
    void chunkEndRules(ChunkFrame& f);
    void outputStage(ChunkFrame& f, float* L, float* R, float* traceA, float* traceB, float* traceC);

    // State. Member order and construction values follow the engine's design tables.
    engine::BrightOnset onset;
    double keySampleRate = 48000.0;
    float keyCutHz[2] = {-1.0f, -1.0f};
    float keyCutG[2] = {};
    bool keyCutOn[2] = {};
    float keyFilterState[8] = {};

    double sampleRate = 48000.0;
    float samplesPerMs = 48.0f;

    Params target;
    Params current;
    Params levelCacheKey;
    float autoLevel = 1.0f;
    bool levelCacheValid = false;
    LevelParts levelParts;

    /** The inputs one part of the coefficient update last ran with. A part whose inputs are
        unchanged (as floats, so a NaN never matches) would write the values it wrote then,
        which nothing else writes, so it is skipped. prepare() forgets every key. */
    template <std::size_t N> struct UpdateKey
    {
        std::array<float, N> inputs{};
        bool valid = false;

        /** True when now differs from the last inputs, which it then replaces. */
        bool changed(const std::array<float, N>& now)
        {
            if (valid && now == inputs)
                return false;
            inputs = now;
            valid = true;
            return true;
        }
    };
    UpdateKey<1> densityKey;
    UpdateKey<7> loopFilterKey;
    float loopGainSum = 0.0f; // the loop gains' sum before freeze, from the last loop-filter update
    UpdateKey<8> motionKey;
    UpdateKey<3> cutKey;
    UpdateKey<3> wetEqKeys[5]; // per band pair: corner, gain in dB, q

    float freezeAmount = 0.0f;
    float glideTau = 0.05f;
    bool snap = true;
    bool dirty = true;
    bool asleep = false;
    int silentSamples = 0;
    float tailLevel = 0.0f;

    engine::DelayLine predelayLineL, predelayLineR, swellLineL, swellLineR;
    SwellTapSet prevSwellTaps{};
    SwellTapSet swellTaps{};
    float predelayTarget = 0.0f;
    float predelayOld = 0.0f;
    float predelayNow = 0.0f;
    float predelayFade = 1.0f;
    float swellFade = 1.0f;
    float fadeStep = 0.001f;

    engine::DelayLine earlyLineL, earlyLineR;
    float distanceLpL[4] = {};
    float distanceLpR[4] = {};
    float distanceCoef[4] = {};
    float tapLowpassState[2] = {};
    float softLowpassCoef = 1.0f;
    float earlyLowpassState[2] = {};
    engine::Svf earlyAllpass;
    engine::Shelf tankShelf[2];

    float directShare = 1.0f;
    float earlyGain = 0.0f;
    float earlyGainTarget = 0.0f;
    EarlyDelays earlyTaps{};
    EarlyDelays oldEarlyTaps{};
    EarlyFracs earlyFrac{};
    EarlyFracs oldEarlyFrac{};

    float earlyDistance = 0.5f;
    float previousEarlyDistance = 0.5f;
    EarlyShape earlyShape{};
    EarlyShape previousEarlyShape{};
    float distanceLevel = 1.0f;
    float previousDistanceLevel = 1.0f;
    float distanceCornerHz[4] = {};
    float distanceCornerFromHz[4] = {};
    float softCornerHz = 4500.0f;
    float softCornerFromHz = 4500.0f;
    bool distanceGliding = false;

    engine::DelayLine softAllpass[4][3];
    float softEarlyLpState[2][4] = {};
    float softMix = 0.0f;
    float softRamp = 0.0f;
    float softRampStep = 0.0f;
    int softActiveSamples = 0;
    bool softStartActive = false;
    float softCornerCoef = 1.0f;
    EarlyDelays softEarlyTaps{};
    EarlyFracs softEarlyFrac{};
    float earlyTapsSoftKey = -1.0f;
    float earlyTapsScaleKey = -1.0f;
    float softEarlyLpCoef[4] = {};
    float earlyLowpassSoftKey = -1.0f;
    float softLowpassSoftKey = -1.0f;

    engine::Svf lowCut12Svf[2], highCut12Svf[2], lowCut24Svf[2][2], highCut24Svf[2][2];
    engine::EqBand wetEq[10];
    bool wetEqOn[4] = {};
    float cutOnFade[2] = {1.0f, 1.0f};

    engine::DelayLine diffusers[2][4];
    float diffuserLengths[2][4] = {};
    float diffusion = 0.5f;

    engine::LineBank tankLines, feedBank;
    TapBank innerTaps[3]{};
    TapBank oldInnerTaps[3]{};
    float tapScaleKey[2] = {-1.0f, -1.0f};
    engine::LineBank loopAllpassLines, calmTankLines, calmAllpassLines;
    engine::SpreadClear wipe;   // every delay memory, for a reset's clearing in steps
    bool memoryTouched = false; // a chunk has rendered since the memories were last cleared

    // Loop filters per lane, as rows of SvfMix coefficients (a1 a2 a3 m0 m1 m2) and the two
    // section states (s1 s2); pass-through until the first coefficient update.
    float calmLowShelves[8][16] = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                   {},
                                   {},
                                   {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    float calmHighBands[8][16] = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                                  {},
                                  {},
                                  {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    bool calmHighs = true;
    bool calmLive = true;
    bool calmIdle = true;
    float calmFade = 1.0f;
    engine::Svf calmSplit[2][2][2];

    float loopGain[16] = {};
    float lowShelves[8][16] = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                               {},
                               {},
                               {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    float highBands[8][16] = {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                              {},
                              {},
                              {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    float loopAllpassCoef = 0.4f;
    float mixAngle = 0.785f;
    float mixAngleTarget = 0.785f;
    float mixAngleComputed = -1.0f;
    float mixCos = 1.0f;
    float mixSin = 0.0f;
    float lowMixState[2][8] = {}; // the feedback matrix's two allpasses per lane pair
    float calmLowMixState[2][8] = {};
    float lowMixCos = 1.0f;
    float lowMixSin = 0.0f;
    float lowMixAllpassCoef = 0.0f;
    float lowMixAllpassDelay = 0.0f;

    Walk walks[4]{};
    float chorusDepthTarget[16] = {};
    float allpassDepthTarget[16] = {};
    float slowDepthTarget[16] = {};
    float fastDepthTarget[16] = {};
    float sharedDepthTarget = 0.0f;
    float rotationDepthTarget = 0.0f;
    float chorusDepth[16] = {};
    float allpassDepth[16] = {};
    float slowDepth[16] = {};
    float fastDepth[16] = {};
    float sharedDepth = 0.0f;
    float rotationDepth = 0.0f;
    float chorusWalkRate[16] = {};
    float slowWalkRate[16] = {};
    float fastWalkRate[16] = {};
    float rotationWalkRate[16] = {};
    float laneDelay[16] = {};      // probe: each lane's whole modulation offset, samples
    float laneBaseDelay[16] = {};  // probe: the chorus part of it
    float laneLoopLength[16] = {}; // probe: unmodulated loop length, samples
    float depthSlew = 0.001f;

    bool avxPath = false;

    float builtScale = 1.0f;
    float scaleTarget = 1.0f;
    float oldScale = 1.0f;
    float scaleFade = 1.0f;
    float scaleFadeStep = 0.001f;

    float tankSideOffset[16] = {};
    float allpassSideOffset[16] = {};
    float sideOffset[4] = {};
    float tankSideOffsetLimit = 0.0f;
    float sideOffsetLimit = 0.0f;

    float randomSign = 1.0f;
    std::uint32_t lcgState = 12345;

    float inputGain = 1.0f;
    float inputGainTarget = 1.0f;
    float dryGain = 1.0f;
    float dryGainTarget = 1.0f;
    float wetGain = 0.0f;
    float wetGainTarget = 0.0f;
    float sideWidth = 1.0f;
    float sideWidthTarget = 1.0f;
    engine::Svf bassMonoAllpass;
    engine::Svf bassMonoHighpass[2];
    engine::Shelf vintageWall[2][4];
    float vintageFade = 0.0f;
    float vintageOn = 0.0f;
    float bassMonoFade = 0.0f;
    float bassMonoOn = 0.0f;
    float oldDiffuserLengths[2][4] = {};
    float rampCoef = 0.001f;

    float currentDuckGain = 1.0f;
    float duckSmoothCoef[2] = {0.01f, 0.05f};
    float duckEnv = 0.0f;
    float duckEnvCoef[2] = {};
    float duckDepth = 0.0f;
    float duckStartDepth = 0.0f;
    float duckSwellPos = 1.0f;
    int duckHoldLeft = 0;
    bool duckPulseHigh = false;
    bool duckGateOpen = false;
    float duckPeak = 0.0f;
    float duckPeakDecay = 0.0f;
    float duckAverage = 0.0f;
    float duckAverageCoef = 0.0f;
    bool duckArmed = true;
    bool duckIdle = false;
    int duckSinceTrigger = 0;
    int duckOnsetGap = 1920;
    float duckReductionDb = 0.0f;

    float attackSamples = 0.0f;
    Tame deEsser;

    /** False until prepare succeeds; an unprepared engine passes audio through. */
    bool prepared = false;

private:
    void runSnapSequence();
};
} // namespace sorvan
