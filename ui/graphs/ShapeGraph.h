#pragma once

// The decay-shape graph on the SHAPE page: how the reverb's energy builds up after a note and
// dies away, as curves per band (lines view) or as a time x frequency heat image (map view).
// The editor's timer writes the estimator results into `inputs`; the graph derives everything
// it draws from them through one cached model, and never reads the processor. Drawing the
// static picture is costly, so the editor installs a pixel-aligned image cache on it and the
// model and the map image are rebuilt only when the inputs, the size or the view need it.
// What is being played right now is drawn by a separate transparent layer (`Motion`) placed
// just above the graph in its parent, so the timer never has to repaint the graph itself.
// Message thread only (painting runs under the message thread's lock).

#include "framework/ui/ComposedPaint.h"
#include "framework/ui/PixelGrid.h"
#include "ui/live/LiveSound.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ShapeGraph : public juce::Component
{
public:
    /** Estimator results the editor writes whole, 30 times a second, and only when they differ. */
    struct Inputs
    {
        float decaySeconds = 6.0f;        // decay time of the settings (s)
        float highDecaySeconds = 2.0f;    // engine estimate of the highs' decay (s)
        float lowDecaySeconds = 6.0f;     // engine estimate of the lows' decay (s)
        float predelayMs = 30.0f;         // pre-delay (ms)
        float onsetSeconds = 0.05f;       // attack estimate with the attack at 0 (s): how fast curves build
        float attackSeconds = 0.0f;       // attack swell time of the settings (s)
        float lowCrossoverHz = 250.0f;    // effective lows crossover (Hz)
        float highCrossoverHz = 3000.0f;  // effective highs crossover (Hz)
        float earlyDb = -100.0f;          // early-reflection level estimate (dB)
        std::vector<float> earlyEnvelope; // one value per ms from 0 ms; empty at -60 dB or lower
        float smoothness = 1.0f;          // engine smoothness figure, 0..1
        float density = 0.9f;             // density setting, 0..1 (read by the live layer)
        std::vector<float> decayByFrequency; // 31 decay times (s), entry k at 20 * 1000^(k/30) Hz
        bool freeze = false;

        // Field by field with exact float equality: any change at all rebuilds the drawing.
        bool operator==(const Inputs&) const = default;
    };

    enum class View
    {
        lines = 0, // "LINES": energy curves per band
        map = 1    // "MAP": time x frequency heat image
    };

    /** What the graph draws, derived from the inputs for one plot rectangle. Energies are
        linear power relative to an arbitrary scale; `peak` is 0 dB of every curve. */
    struct Model
    {
        juce::Rectangle<float> bounds;        // the plot rectangle it was built for
        float spanSeconds = 2.0f;             // time from the plot's left to right edge (s)
        std::function<float(float)> timeAxis; // seconds to warped seconds along x
        float axisEnd = 1.0f;                 // timeAxis(spanSeconds)
        std::vector<float> times;             // sample times (s), denser near the start
        std::vector<float> mid, lows, highs;  // band energies, one per sample
        std::vector<float> early;             // early-reflection energy, one per sample
        std::vector<std::vector<float>> rows; // map view: one curve per decayByFrequency entry
        bool hasRows = false;                 // built while the view was the map view
        float peak = 1.0f;                    // reference energy

        /** Where time t (s) lies on screen. */
        float xOf(float t) const { return bounds.getX() + bounds.getWidth() * timeAxis(t) / axisEnd; }
    };

    /** The transparent live layer over the graph; takes no clicks. Made opaque (by the window
    that shows the graph), it paints what lies beneath it itself: through the software
    renderer it then composes the graph, its parent's backdrop and the live layer in device
    pixels and copies them onto the screen at once. */
    class Motion : public juce::Component
    {
    public:
        explicit Motion(ShapeGraph& owner);
        /** Draws the owner's live layer (paintMotion). */
        void paint(juce::Graphics&) override;
        ShapeGraph& owner;
    };

    /** One note dot of the lines view: position in graph units, opacity, layer (0 lows, 1 mid,
        2 highs). */
    struct Dot
    {
        float x, y, alpha, layer;
    };

    ShapeGraph();
    ~ShapeGraph() override;

    void mouseUp(const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void moved() override;

    /** Stores new inputs when they differ from the current ones, then drops the model and the
        map image and repaints; returns whether they differed. */
    bool setInputs(const Inputs& next);

    /** The model for the plot rectangle: the cached one while it fits the rectangle, the
        inputs and the view, else a new one. Valid until the next rebuild or drop. */
    const Model& getModel(juce::Rectangle<float> bounds);

    /** Energy of one band at each time: a build-up and an exponential decay of decaySeconds,
        swelled in over attackSeconds in `pieces` smoothstep steps (192 for curves, 48 for map
        rows). Reads the pre-delay, onset and freeze of the inputs. */
    std::vector<float> bandEnergy(const std::vector<float>& times, float decaySeconds, float attackSeconds,
                                  int pieces) const;

    /** Keeps the live layer in the graph's parent, right above the graph, over its body. */
    void placeMotion();

    /** Message thread, every tick of the editor's timer, right after LiveSound::update (or
        resync) with the same `now` (s): takes what the live layer shows from the sound and
        repaints the layer while it shows something, plus once to clear it. Never repaints the
        graph itself. */
    void tickMotion(LiveSound& sound, double now);

    /** Adds a grain's haze of strength v in `colour` to a grid of gw × gh cells (r, g, b
        premultiplied, a) at plot position (gx, gy), split over the four cells around it;
        returns false (and adds nothing) when it falls outside the grid. */
    static bool splatHaze(std::vector<float>& grid, int gw, int gh, int plotWidth, float gx, float gy,
                          float v, juce::Colour colour);
    /** The pixels of a sharp grain of `size` px at plot position (gx, gy), inside the plot's
        plotWidth × plotHeight; empty when it falls outside. */
    static juce::Rectangle<int> grainSquare(float gx, float gy, int size, int plotWidth, int plotHeight);

    /** Called after a click changed the view; the editor stores it in the plugin state. */
    std::function<void(View)> onViewChange;
    Inputs inputs;
    View view = View::lines;
    std::unique_ptr<Model> model;
    /** Where curves and the map are drawn: written by every paint, zero after a resize. */
    juce::Rectangle<float> plotArea;
    /** The 8 px band bar at the right of the plot; written by every paint. */
    juce::Rectangle<float> bandBar;
    /** The 84 px strip at the right of the body that the live meter uses; written by every paint. */
    juce::Rectangle<float> meterArea;
    /** The map view's heat image, one pixel per plot pixel; null until needed. */
    juce::Image mapImage;
    /** Per map pixel, row-major: dB below the peak, grain factor and intensity 0..1. */
    std::vector<float> mapDb, mapGrain, mapAlpha;
    /** Per map column: the time (s) it shows and its early-reflection glow 0..0.6. */
    std::vector<float> columnTimes, earlyGlow;
    /** Per map row: its band colour. */
    std::vector<juce::Colour> rowColours;

    /** The live flow over the map: the played rows' levels (dB + 24), row by row with one
        value per map column, per map column the loudest level and the early reflections'
        lift, and the image drawn over the map. */
    std::vector<float> flowDb, flowColumn, flowLift;
    juce::Image flowImage;
    /** Per layer: the grains' haze grid (a third of the plot's resolution, 4 floats a cell),
        the blur's second buffer, the haze image, the sharp grains' image and whether it holds
        grains of the last paint. */
    std::array<std::vector<float>, 3> hazeGrids;
    std::vector<float> hazeScratch;
    /** The rows of each layer's haze grid and haze image, and of the blur's second buffer,
        that may hold anything: the rest is zero and is neither cleared nor read. */
    std::array<juce::Range<int>, 3> hazeGridRows, hazeImageRows;
    juce::Range<int> hazeScratchRows;
    std::array<juce::Image, 3> hazeImages, grainImages;
    std::array<bool, 3> grainImageDirty{};
    /** Per layer 96 cached dot sprites (24 opacity steps × 4 half-pixel phases), the colour
        and the physical pixel scale they were drawn for. */
    std::array<std::array<juce::Image, 96>, 3> dotSprites;
    std::array<juce::Colour, 3> spriteColours;
    float spriteScale = 0.0f;
    /** The dots of the last paint and the physical-resolution image they are drawn into. */
    std::vector<Dot> dots;
    juce::Image dotLayer;
    /** Per layer, the columns of each grain image row that the last paint's grains touched,
        and the pixels they lit, each once. */
    std::array<std::vector<juce::Range<int>>, 3> grainRows;
    std::array<std::vector<juce::Point<int>>, 3> grainSpots;
    /** Work for the software renderer: the haze image's visible columns per row, the device
pixels a scaled image can show, and a picture in device pixels over the graph that
they are rendered into. */
    std::vector<juce::Range<int>> hazeRows;
    std::vector<juce::Rectangle<int>> footprint;
    juce::Image livePixels;
    plx::SparseScaling sparseScaling;
    /** The device pixels of the dot layer that the last paint's dots cover. */
    juce::RectangleList<int> dotPixels;
    /** The opaque live layer's painting: what lies beneath it (its parent's backdrop and the
    graph) kept in device pixels while the graph's picture stays the same, and the frame
    composed over it. */
    plx::ComposedPaint composed;

    Motion motion{*this};

    /** The sound whose frames the flow reads; null until the first map tick. */
    LiveSound* sound = nullptr;
    /** Strength of the flow 0..1: in over 0.25 s while sound is heard, out over 0.6 s. */
    float motionFade = 0.0f;
    /** Time (s) of the newest frame found louder than −72 dB. */
    double lastLoudTime = -1e9;
    /** Onsets and level events younger than the model's span, taken at the last tick. */
    std::vector<LiveSound::Hit> hitsShown, levelsShown;
    /** The live meter's level per band row, 0..1; zeroed by resized. */
    float meterLevels[LiveSound::meterRowCount] = {};
    /** Time (s) of the last tick: the live layer's "now". */
    double lastTick = 0.0;
    /** The layer had something to show at the last tick. */
    bool motionDrawn = false;

private:
    void paintReadouts(juce::Graphics&);
    void paintViewSwitch(juce::Graphics&);
    void paintLegend(juce::Graphics&);
    void paintTimeGrid(juce::Graphics&, const Model&, juce::Rectangle<float> area);
    void paintLines(juce::Graphics&, const Model&);
    void paintDbGrid(juce::Graphics&, const Model&);
    void paintBandBar(juce::Graphics&);
    void buildMapImage(const Model&);
    void paintMapBands(juce::Graphics&, const Model&);
    void paintMapEdge(juce::Graphics&, const Model&);
    /** The early reflections' outline over the plot; empty while frozen or when silent. */
    juce::Path earlyPath(const Model&) const;
    /** Drawn height 0..1 of an energy: its dB below the peak over 60 dB (0.85 while frozen). */
    float levelOf(float energy, float peak) const;

    void paintMotion(juce::Graphics&);
    /** The live layer itself, in the graph's coordinates: the map's flow and overlays or the
        lines view's meter, grains, haze, flash and dots. */
    void paintLive(juce::Graphics&);
    /** What the live layer covers, as the graph's parent and the graph paint it, in the
        graph's coordinates. */
    void paintUnderlay(juce::Graphics&);
    /** Blends the device pixels `pixels` of a picture whose pixel (0, 0) lies on device pixel
    `at` onto the layer: straight into the composed frame where the well covers pixels
    whole, through the renderer (and the well's soft edge) elsewhere. A picture made from
    a scaled `source` has the renderer draw the source itself over `placement` there. */
    void blendPixels(juce::Graphics&, const juce::Image& picture, juce::Point<int> at,
                     juce::Rectangle<int> pixels, const juce::Image* source = nullptr,
                     juce::Rectangle<float> placement = {});
    /** The clip of the live layer: the graph's body well, in the graph's coordinates. */
    juce::Path wellPath() const;
    void paintFlow(juce::Graphics&);
    void paintMeter(juce::Graphics&);
    void paintGrains(juce::Graphics&, const Model&);
    void paintHaze(juce::Graphics&, int layer, juce::Point<float> origin, int gw, int gh);
    /** Draws a sparse image (its visible columns per row given) scaled over `placement` as
    the software renderer draws it, rendering only the device pixels it can show; one of
    few visible pixels (`spots`, each listed once) spreads them where the frame is composed. */
    void drawScaled(juce::Graphics&, const juce::Image& source, juce::Rectangle<float> placement,
                    const std::vector<juce::Range<int>>& rows, const std::vector<juce::Point<int>>* spots);
    void paintEarlyFlash(juce::Graphics&, const Model&);
    void paintDots(juce::Graphics&, const Model&);
    /** Decay time (s) of a layer: 0 lows, 1 mid, 2 highs. */
    float layerDecay(int layer) const;
    /** A layer's energy at time t (s), between the samples around it; none past the last. */
    static std::optional<float> curveAt(const Model&, int layer, float t);
    static juce::Image makeDotSprite(juce::Colour, int step, int phaseX, int phaseY, float scale);
    /** Each channel moved towards white, keeping keepNumerator / keepDenominator of its
        distance from it (integer steps, as the grains and the meter draw it). */
    static juce::Colour lightened(juce::Colour c, int keepNumerator, int keepDenominator);

public:
    /** y of a frequency in a plot of `height` starting at `top`: 20 Hz at the bottom, 20 kHz at
        the top, logarithmic (the map, the band bar and the live meter share it). */
    static float frequencyY(float hz, float top, float height);
    /** The band colour at a frequency: lows, mids in the accent, highs, each crossover blended
        over one octave centred on it. */
    juce::Colour bandColourAt(float hz) const;

    /** While the live layer composes its frame in device pixels: the frame, the device pixels
        the well covers whole and the well's outline. */
    struct Composite
    {
        const plx::ComposedPaint::Frame* frame = nullptr;
        juce::Rectangle<int> inside;
        juce::Path clip;
    };
    std::optional<Composite> composite;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShapeGraph)
};
