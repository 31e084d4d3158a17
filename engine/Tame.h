#pragma once

namespace sorvan
{
/** The de-esser on the reverb's input: three bright bands watched against a 600 Hz
    reference and the broadband level; a band that jumps out is cut for a moment through
    a short look-ahead. The chunk renderer runs the per-sample part; decide() runs every
    eighth sample. Engine thread only. */
struct Tame
{
    float sampleRate = 48000.0f;
    float detectB0[8] = {}, detectA1[8] = {}, detectA2[8] = {}; // lanes 0-3 left, 4-7 right
    float detectState[32] = {};
    float fast[4] = {};
    float slow[4] = {};
    float mean[4] = {};
    float meanSlow[3] = {};
    float wide = 0.0f;
    float wideSlow = 0.0f;
    float corrB0[3] = {}, corrB1[3] = {}, corrB2[3] = {}, corrA1[3] = {}, corrA2[3] = {};
    float corrState[12] = {};
    float reduction[3] = {}; // dB, 0..24
    float gain[3] = {}, gainTarget[3] = {}, gainStep[3] = {};
    float ringL[128] = {}, ringR[128] = {};
    int lookahead = 24; // samples, 1..127
    int writeIndex = 0;
    float mix = 1.0f, mixTarget = 1.0f, mixStep = 0.0f; // 1 = input passes unprocessed
    float fastAttackCoef = 0.0f, fastReleaseCoef = 0.0f, meanCoef = 0.0f, slowCoef = 0.0f, wideCoef = 0.0f;
    float trackCoef = 0.0f, reduceAttackCoef = 0.0f, reduceReleaseCoef = 0.0f, amountCoef = 0.0f;
    float amount = 0.0f;       // in effect, 0..1
    float amountTarget = 0.0f; // from the "tame" setting
    int warmup = 0;            // decisions left before cuts may start
    int phase = 0;             // samples since the last decision
    bool awake = false;

    /** Coefficients and look-ahead for the rate, then restart(). Engine thread. */
    void prepare(double sampleRate);
    /** One decision from the detector levels: new gain and mix targets for the next eight
        samples. Engine thread, every eighth sample. */
    void decide();
    /** Clears the running state after a reset or snap; coefficients and amountTarget stay.
        Engine thread. */
    void restart();
    /** Starts a sleeping de-esser at input sample (x, y): clean detectors, the input passing
        unprocessed, and a 50 ms warm-up unless the input is silent. Engine thread. */
    void wake(float x, float y);
    /** Feeds one input sample to the band detectors and the broadband follower, and runs
        decide() at every eighth call. Engine thread. */
    void detect(float x, float y);
};
} // namespace sorvan
