#pragma once

// The analysed clip pair of one search and the instruments every evaluation uses:
// rendering a candidate offline through a private engine, and measuring it. Built once per
// search, then only read: the search's threads call envelopesOf and missingDb at once.

#include "engine/Params.h"
#include "match/search/Audio.h"
#include "match/search/Compare.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/FineSpectrum.h"
#include "match/search/Smear.h"
#include "match/search/StopHook.h"
#include "match/search/Target.h"

#include <array>
#include <memory>
#include <vector>

namespace sorvan
{
class Reverb;
}

namespace sorvan::match
{
/** Candidates render in blocks of this many samples, the block size their engines are
    prepared for. */
constexpr int renderBlock = 512;

/** A fresh engine for one candidate: prepared at the rate for 512-sample blocks, with the
    calm-highs switch and the settings after the far-distance fold. Allocates; any thread. */
std::unique_ptr<Reverb> candidateEngine(double sampleRate, const Params& params, bool calmHighs);

/** Whether a render at sample s looks at the stop hook: every sixteen blocks, well under a
    millisecond at any rate. */
inline bool timeToLook(std::size_t s)
{
    return (s & (16 * renderBlock - 1)) == 0;
}

/** Renders the dry clip through a freshly built engine with these settings (after the
    far-distance fold) at the clip's rate in 512-sample blocks; left and right are replaced
    by the result, exactly as long as the clip. A stop request ends the render early, the
    rest left dry. Allocates; any thread. */
void renderInto(const Audio& dry, const Params& params, bool calmHighs, std::vector<float>& left,
                std::vector<float>& right, const StopHook& stop = {});

class Clips
{
public:
    /** The trimmed dry and wet clips (one length), the options' no-dry flag, the search's
        stop hook, which every render and analysis polls, and the dry bounce's samples just
        before the clips (none where they start with the bounce; at the clips' rate). Builds
        the analysers and the smear reference; the target and the third-octave fields are
        filled by the search afterwards. Allocates; job thread. */
    Clips(Audio trimmedDry, const Audio& trimmedWet, bool wetHasNoDry, StopHook stopHook = {},
          Audio lead = {});
    Clips(const Clips&) = delete;
    Clips& operator=(const Clips&) = delete;

    /** Renders one candidate and measures its envelopes (and the at-series when the target
        has onset frames); fine, when given, receives the render's third-octave spectrum and
        smearDb its smear error. Const; any thread. */
    Envelopes envelopesOf(const Params& params, bool calmHighs, std::vector<FineFrame>* fine,
                          float* smearDb) const;

    /** The envelopes (and the at-series when the target has onset frames) of a render of the
        dry clip, as envelopesOf measures them. Const; any thread. */
    Envelopes envelopesOfRender(const Audio& render) const;

    /** A fresh candidate engine (candidateEngine) that has rendered the lead: it then rings
        on with what the lead left in it, as the other reverb did at the clips' start. Null
        when a stop request ended the lead. Allocates; const; any thread. */
    std::unique_ptr<Reverb> engineFor(const Params& params, bool calmHighs) const;

    /** Renders the dry clip as envelopesOf does (through engineFor's engine): left and right
        are replaced by the result, exactly as long as the clip. A stop request ends the
        render early, the rest left dry. Allocates; const; any thread. */
    void render(const Params& params, bool calmHighs, std::vector<float>& left,
                std::vector<float>& right) const;

    /** The dB per third-octave band that a render lacks to reach the bounce, the dry part
        of the bounce accounted for, centred within each octave on the fitted octave gain. */
    std::array<double, fineBands> missingDb(const std::vector<FineFrame>& renderFine, const Fit& fit) const;

    StopHook stop;
    Audio dry;
    /** The dry bounce just before `dry`: rendered by every candidate's engine first and never
        measured, so that a clip cut from a long bounce is compared with a reverb already
        ringing as the bounce's was. Empty where the clip starts with the bounce. */
    Audio lead;
    EnvelopeAnalyser coarse;
    EnvelopeAnalyser fine;
    Smear smear;
    Target target;
    std::vector<FineFrame> dryFine;
    std::vector<FineFrame> wetFine;
    std::array<bool, fineBands> fineValid{};
    std::array<double, fineBands> fineFloor{};
};
} // namespace sorvan::match
