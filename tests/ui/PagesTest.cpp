/*
 * Checks where the controls on the editor's tabbed pages stand and how they answer the mouse. The
 * layout tests compare bounds with fixed tables, or with places computed from the text-width
 * helper, and need no mouse. The gesture tests put the editor on the desktop through OnDesktop,
 * bring up a page by clicking its tab, and read the outcome back as plain parameter values.
 * setPlain writes a parameter from outside the knobs, which lets the tests tell a user's drag from
 * automation.
 */
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "tests/ui/support/EditorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using sorvan::uitest::GestureCounter;
using sorvan::uitest::OnDesktop;
using Access = EditorTestAccess;
using Rect = juce::Rectangle<int>;

// The base fixture is complete before openEditor() runs in the member initialiser. keepLook is
// declared before the editor and so is destroyed after it.
struct PagesTest : sorvan::uitest::EditorFixture
{
    // The id has to name one of the editor's knobs, because the result is used as a reference
    // straight away.
    SorvanAudioProcessorEditor::Knob& knob(const char* id) { return *Access::knob(*editor, id); }
    /** Drags a knob by `pixels` to the right, as the user would. */
    void drag(const char* id, float pixels)
    {
        OnDesktop window(*editor);
        auto& s = knob(id).slider;
        // The drag starts at the slider's centre, in its own coordinates, and moves sideways only,
        // so `pixels` is the whole distance that turns the knob.
        const auto at = s.getLocalBounds().getCentre().toFloat();
        window.press(s, at);
        window.dragTo(s, at + juce::Point<float>(pixels, 0.0f));
        window.release(s, at + juce::Point<float>(pixels, 0.0f));
    }

    sorvan::uitest::KeepDefaultLook keepLook;
    std::unique_ptr<SorvanAudioProcessorEditor> editor = openEditor();
};

TEST_F(PagesTest, ControlsStandWhereTheLayoutTablesPutThem)
{
    struct Row
    {
        const char* id;
        Rect label, knob;
    };
    // On the strip and on most page rows the knob is centred under its wider caption: decay's
    // caption starts at 174 and is 124 wide, the knob is 96 wide, so it starts at 174 + 14 = 188.
    // Tilt and de-ess have the caption on the left instead, so eqtilt's knob starts where its
    // caption ends, at 560 + 34 = 594.
    const Row rows[]{
        {"predelay", {22, 64, 124, 14}, {36, 84, 96, 74}},
        {"decay", {174, 64, 124, 14}, {188, 84, 96, 74}},
        {"lows", {298, 64, 124, 14}, {312, 84, 96, 74}},
        {"highs", {422, 64, 124, 14}, {436, 84, 96, 74}},
        {"mix", {574, 64, 124, 14}, {588, 84, 96, 56}},
        {"size", {22, 430, 129, 14}, {38, 450, 96, 64}},
        {"density", {151, 430, 129, 14}, {167, 450, 96, 64}},
        {"distance", {280, 430, 129, 14}, {296, 450, 96, 64}},
        {"lowxover", {437, 430, 129, 14}, {453, 450, 96, 64}},
        {"highxover", {566, 430, 129, 14}, {582, 450, 96, 64}},
        {"eqtilt", {560, 232, 34, 34}, {594, 232, 96, 34}},
        {"tame", {386, 232, 56, 34}, {442, 232, 96, 34}},
        {"lowcut", {16, 438, 65, 14}, {16, 458, 65, 60}},
        {"eqlowfreq", {120, 438, 65, 14}, {120, 458, 65, 60}},
        {"eqmidq", {394, 438, 65, 14}, {394, 458, 65, 60}},
        {"eqhighgain", {538, 438, 65, 14}, {538, 458, 65, 60}},
        {"highcut", {610, 438, 65, 14}, {610, 458, 65, 60}},
        {"mod", {22, 412, 98, 14}, {23, 432, 96, 68}},
        {"chorusrate", {316, 412, 98, 14}, {317, 432, 96, 68}},
        {"bassmono", {570, 412, 128, 14}, {586, 432, 96, 68}},
    };
    for (const auto& r : rows)
    {
        // Names the knob in a failure message, since the checks below are the same for each row.
        SCOPED_TRACE(r.id);
        EXPECT_EQ(knob(r.id).label.getBounds(), r.label);
        EXPECT_EQ(knob(r.id).slider.getBounds(), r.knob);
    }
    EXPECT_EQ(Access::wetSwitch(*editor).getBounds(), Rect(590, 141, 92, 18));
    // The slope switch starts at 73 while the low cut knob reaches to 81. This overlap of 8 px is
    // intended, and the overlap test further down allows for it.
    EXPECT_EQ(Access::lowCutSlope(*editor).getBounds(), Rect(73, 462, 26, 34));
    EXPECT_EQ(Access::highCutSlope(*editor).getBounds(), Rect(667, 454, 26, 51));
    EXPECT_EQ(Access::graph(*editor, 0).getBounds(), Rect(22, 226, 676, 164));
    EXPECT_EQ(Access::graph(*editor, 1).getBounds(), Rect(22, 226, 676, 172));
    EXPECT_EQ(Access::graph(*editor, 2).getBounds(), Rect(22, 226, 392, 142));
    // Dividers stand midway between neighbouring columns: predelay's caption ends at 146 and
    // decay's starts at 174, which gives 160.
    EXPECT_EQ(Access::stripDividers(*editor), (std::vector<int>{160, 560}));
    EXPECT_EQ(Access::eqDividers(*editor), (std::vector<int>{113, 257, 466, 610}));
    const auto& panels = Access::pagePanels(*editor);
    // Each panel starts 8 px below its page's graph and ends at 522. On the first page the graph
    // ends at 226 + 164 = 390, so the panel starts at 398 and is 124 high.
    EXPECT_EQ(panels[0], Rect(9, 398, 702, 124));
    EXPECT_EQ(panels[1], Rect(9, 406, 702, 116));
    EXPECT_EQ(panels[2], Rect(9, 376, 702, 146));
    // The title spans three captions of 129 px, from 22 to 409, which are those of size, density
    // and distance.
    EXPECT_EQ(Access::sectionTitles(*editor)[0].front(),
              std::make_pair(Rect(22, 406, 387, 14), juce::String("ROOM")));
    EXPECT_TRUE(Access::sectionTitles(*editor)[1].empty());
}

// Positions that follow text: beside captions, and the band switches as wide as their names.
TEST_F(PagesTest, TextDerivedPlacesComeFromTheTextWidthHelper)
{
    // Rounded up to whole pixels, so that a place computed from it never cuts into the text.
    const auto width = [](const juce::Label& l) {
        return static_cast<int>(std::ceil(plx::textWidth(l.getFont(), l.getText())));
    };
    // The caption's text is centred in its box, so its right end is the box's middle plus half the
    // text width; the toggle follows after 5 px. For predelay's box at 22, 124 wide, with a text
    // of 60 px, x is 22 + 62 + 30 + 5 = 119. For a size of 15, y is 64 + 7 - 7 - 1 = 63.
    const auto beside = [&width](const juce::Label& l, int size) {
        const auto b = l.getBounds();
        return Rect(b.getX() + b.getWidth() / 2 + width(l) / 2 + 5,
                    b.getY() + b.getHeight() / 2 - size / 2 - 1, size, size);
    };
    EXPECT_EQ(Access::predelaySyncToggle(*editor).getBounds(), beside(knob("predelay").label, 15));
    EXPECT_EQ(Access::freezeToggle(*editor).getBounds(), beside(knob("decay").label, 18));
    EXPECT_EQ(Access::lockMixToggle(*editor).getBounds(), beside(knob("mix").label, 15));

    const auto& distance = knob("distance").label;
    // 280 + 64 is the middle of distance's caption, which is 129 wide. The button follows the text
    // after 6 px.
    const Rect button(280 + 64 + width(distance) / 2 + 6, 429, 22, 15);
    EXPECT_EQ(Access::distanceButton(*editor).getBounds(), button);
    const int pointer = button.getX() + 11;
    // The panel is 330 wide and centred on the button's middle, but kept between 22 and 698, the
    // graph's edges. A text of 50 px puts the button at 375 and the pointer at 386, so the panel
    // starts at 221. When the limit moves the panel, the arrow leaves its middle and goes on
    // pointing at the button.
    const int panelX = juce::jlimit(22, 368, pointer - 165);
    EXPECT_EQ(Access::distancePanel(*editor).getBounds(), Rect(panelX, 280, 330, 143));
    EXPECT_EQ(Access::distancePanel(*editor).arrowX, pointer - panelX);
    EXPECT_EQ(knob("softstart").slider.getBounds(), Rect(panelX + 220, 330, 96, 64));

    const auto font = plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.4f);
    // Left edge and width of each band's column; the switch is centred in it.
    const int bands[][2]{{22, 84}, {120, 130}, {264, 195}, {473, 130}, {617, 81}};
    for (int b = 0; b < 5; ++b)
    {
        const auto& sw = Access::bandSwitches(*editor)[static_cast<size_t>(b)];
        // With a text 40.3 px wide, the width is ceil(60.3) + 8 = 69. In the first column, 84 wide
        // from 22, the switch then starts at 22 + 15 / 2 = 29, because the halving is in whole
        // pixels.
        const int w = static_cast<int>(std::ceil(plx::textWidth(font, sw.name) + 20.0f)) + 8;
        EXPECT_EQ(sw.getBounds(), Rect(bands[b][0] + (bands[b][1] - w) / 2, 412, w, 20)) << sw.name;
    }
}

// Over the whole tree: every visible control lies inside the window and no two overlap,
// except a control over the graph it belongs to (tilt and de-ess over the EQ curve) and
// the open distance panel with its knobs.
TEST_F(PagesTest, NoVisibleControlLeavesTheWindowOrOverlapsAnother)
{
    auto& content = Access::content(*editor);
    auto& bar = Access::tabBar(*editor);
    OnDesktop window(*editor);
    for (int page = 0; page < 4; ++page)
    {
        window.click(bar, bar.tabArea(page).getCentre().toFloat());
        // The panel is opened on its own page so that its knobs take part in the check.
        if (page == 0)
            window.click(Access::distanceButton(*editor), {11.0f, 7.0f});
        SCOPED_TRACE(page);
        // Only direct children of the content count, so their bounds share one coordinate system
        // and can be compared as they are. The dimmer and the drop overlay are no controls and
        // stay out.
        std::vector<juce::Component*> shown;
        for (auto* c : content.getChildren())
            if (c->isVisible() && c != &editor->dimmer && c != &editor->dropOverlay)
                shown.push_back(c);
        for (auto* c : shown)
            EXPECT_TRUE(content.getLocalBounds().contains(c->getBounds())) << c->getBounds().toString();

        auto* graph = &Access::graph(*editor, page);
        auto* panel = &Access::distancePanel(*editor);
        // Belonging to the panel goes by position: while it is open, whatever lies wholly inside
        // its bounds is accepted, including page controls that it covers.
        const auto inPanel = [&](juce::Component* c) {
            return panel->isVisible() && (c == panel || panel->getBounds().contains(c->getBounds()));
        };
        // A caption's box is wider than its text, so a small toggle beside the text still lies
        // inside the box without covering a letter.
        const auto besideCaption = [](juce::Component* x, juce::Component* y) {
            const bool small =
                dynamic_cast<IconToggle*>(y) != nullptr || dynamic_cast<DistanceButton*>(y) != nullptr;
            return dynamic_cast<juce::Label*>(x) != nullptr && small;
        };
        // Each pair comes up once, in either order, so the exceptions below have to be tried both
        // ways round.
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
            {
                auto *a = shown[i], *b = shown[j];
                if (!a->getBounds().intersects(b->getBounds()))
                    continue;
                // The control has to lie wholly within the graph. One that sticks out over its
                // edge still fails.
                const bool overGraph = (a == graph && graph->getBounds().contains(b->getBounds())) ||
                                       (b == graph && graph->getBounds().contains(a->getBounds()));
                const bool panelOverPage = inPanel(a) || inPanel(b);
                const bool caption = besideCaption(a, b) || besideCaption(b, a);
                const bool slopeBesideKnob =
                    dynamic_cast<SlopeSwitch*>(a) != nullptr || dynamic_cast<SlopeSwitch*>(b) != nullptr;
                EXPECT_TRUE(overGraph || panelOverPage || caption || slopeBesideKnob)
                    << a->getBounds().toString() << " and " << b->getBounds().toString();
            }
        // Closes the panel again. Changing the tab would only hide it and leave it open.
        if (page == 0)
            window.click(Access::distanceButton(*editor), {11.0f, 7.0f});
    }
}

TEST_F(PagesTest, TheTabBarShowsOnePageAtATime)
{
    OnDesktop window(*editor);
    auto& bar = Access::tabBar(*editor);
    // Page 3 has none of the three graphs, so all of them must be hidden there. The order also
    // goes backwards and skips pages, so nothing can rely on stepping forwards.
    for (int page : {2, 1, 0, 3})
    {
        window.click(bar, bar.tabArea(page).getCentre().toFloat());
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(Access::graph(*editor, other).isVisible(), other == page) << page;
        EXPECT_EQ(knob("size").slider.isVisible(), page == 0);
        EXPECT_EQ(knob("eqmidq").slider.isVisible(), page == 1);
        EXPECT_EQ(knob("width").slider.isVisible(), page == 2);
        EXPECT_TRUE(knob("decay").slider.isVisible()) << "the top strip stays";
    }
}

// Dragging one crossover keeps the high one at no less than twice the low one by moving the other.
// At 1600 the limit is 3200, so a high of 3000 is pushed; at 1500 it is exactly 3000 and stays.
// Pulled down to 1000, the high knob takes the low one to 500.
TEST_F(PagesTest, CrossoverKnobsPushEachOther)
{
    struct Case
    {
        const char* what;
        float low, high;
        const char* dragged;
        float to;
        float lowAfter, highAfter;
    };
    const Case cases[]{
        {"low 1600 pushes high 3000 to 3200", 500.0f, 3000.0f, "lowxover", 1600.0f, 1600.0f, 3200.0f},
        {"low 1500 leaves high 3000", 500.0f, 3000.0f, "lowxover", 1500.0f, 1500.0f, 3000.0f},
        {"high 1000 pulls low 600 to 500", 600.0f, 5000.0f, "highxover", 1000.0f, 500.0f, 1000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setPlain("lowxover", c.low);
        setPlain("highxover", c.high);
        auto& s = knob(c.dragged).slider;
        // Drag from the current value to the wanted one along the knob's travel.
        const double from = s.valueToProportionOfLength(s.getValue());
        // The slider's travel is not linear in its value, so the distance is taken between
        // proportions of the travel. The sensitivity is the number of pixels for the full travel:
        // a quarter of it at 200 px would be a drag of 50 px.
        const double to = s.valueToProportionOfLength(c.to);
        drag(c.dragged, static_cast<float>((to - from) * s.getMouseDragSensitivity()));
        // The drag goes through pixels, so the value may miss by 0.2 percent, which is 3.2 at
        // 1600.
        EXPECT_NEAR(plain("lowxover"), c.lowAfter, c.lowAfter * 0.002f);
        EXPECT_NEAR(plain("highxover"), c.highAfter, c.highAfter * 0.002f);
    }
    // Automation is left as it comes.
    setPlain("highxover", 3000.0f);
    // Twice 1800 is 3600, so the same move made with the knob would have pushed the high crossover
    // up. Written as a parameter, it leaves 3000 alone.
    setPlain("lowxover", 1800.0f);
    EXPECT_FLOAT_EQ(plain("highxover"), 3000.0f);
}

TEST_F(PagesTest, CutsNeverPassEachOtherFromTheirKnobs)
{
    setPlain("highcut", 8000.0f);
    setPlain("lowcut", 500.0f);
    auto& low = knob("lowcut").slider;
    auto& high = knob("highcut").slider;
    // The limit sits in snapValue, so the wanted value is passed through it as a drag would do:
    // 10000 is held at the high cut's 8000. The synchronous notification brings the parameter up
    // to date before the check.
    low.setValue(low.snapValue(10000.0, juce::Slider::notDragging), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain("lowcut"), 8000.0f);
    setPlain("lowcut", 500.0f);
    high.setValue(high.snapValue(100.0, juce::Slider::notDragging), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain("highcut"), 500.0f);

    // A double-click resets to the default limited by the other cut.
    setPlain("highcut", 150.0f);
    setPlain("lowcut", 20.0f);
    OnDesktop window(*editor);
    auto& bar = Access::tabBar(*editor);
    // The cut knobs are on the EQ page, which has to be showing before clicks can reach them.
    window.click(bar, bar.tabArea(1).getCentre().toFloat());
    window.click(low, low.getLocalBounds().getCentre().toFloat());
    // The second click at the same spot makes the pair a double-click. The reset ends at 150,
    // where the high cut stands.
    window.click(low, low.getLocalBounds().getCentre().toFloat());
    EXPECT_FLOAT_EQ(plain("lowcut"), 150.0f);
}

// Tilt and de-ess stand over the curve's top right corner. A handle under one of their value
// texts or captions answers a press on its hit area; the dial hides what it covers and
// always turns the knob. The pointer shows which of the two a press would move.
TEST_F(PagesTest, HandlesUnderTheTiltAndDeEssKnobsCanBeGrabbed)
{
    OnDesktop window(*editor);
    auto& bar = Access::tabBar(*editor);
    window.click(bar, bar.tabArea(1).getCentre().toFloat());
    auto& curve = Access::eqCurve(*editor);
    // Asks the desktop which component takes the pointer, so the answer includes any hit test by
    // which a knob lets the pointer through to the curve below.
    const auto underMouse = [] {
        return juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    };
    const auto grabCursorShown = [&underMouse] {
        auto* c = underMouse();
        return c != nullptr && c->getMouseCursor() == juce::MouseCursor::DraggingHandCursor;
    };
    enum class Under
    {
        valueText,
        caption,
        dial
    };
    struct Case
    {
        const char *what, *freq, *gain;
        int band;
        float hz;
        const char* knobId;
        Under under;
    };
    // Each frequency puts the handle at the height of 12 dB under one part of a knob. The
    // assertions in the loop confirm that part first, so a changed layout shows up there and not
    // as a puzzling drag result.
    const Case cases[]{
        {"bell under de-ess's value text", "eqmidfreq", "eqmidgain", 2, 2400.0f, "tame", Under::valueText},
        {"high shelf under tilt's value text", "eqhighfreq", "eqhighgain", 3, 12000.0f, "eqtilt",
         Under::valueText},
        {"bell under de-ess's caption", "eqmidfreq", "eqmidgain", 2, 1120.0f, "tame", Under::caption},
        {"bell hidden under de-ess's dial", "eqmidfreq", "eqmidgain", 2, 3400.0f, "tame", Under::dial},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setPlain(c.freq, c.hz);
        setPlain(c.gain, 12.0f);
        auto& over = knob(c.knobId);
        const auto handle = curve.handlePosition(c.band);
        // Label and slider have no common type that the conditional could pick by itself, hence
        // the cast to their base class.
        juce::Component& target =
            c.under == Under::caption ? static_cast<juce::Component&>(over.label) : over.slider;
        const auto at = target.getLocalPoint(&curve, handle);
        ASSERT_TRUE(target.getLocalBounds().toFloat().contains(at)) << "the handle lies under the knob";
        ASSERT_EQ(curve.handleAt(handle), c.band);
        const auto onSlider = over.slider.getLocalPoint(&curve, handle);
        const auto dial = over.slider.dialBounds();
        // The 8 px stand for the handle's own reach: its centre has to be that much deeper inside
        // the dial's circle for no part of it to show.
        if (c.under == Under::dial)
            ASSERT_LE(onSlider.getDistanceFrom(dial.getCentre()) + 8.0f, dial.getWidth() / 2.0f)
                << "the handle, hovered or not, is wholly hidden";
        else
            ASSERT_FALSE(over.slider.onDial(onSlider));

        const bool handleTakesIt = c.under != Under::dial;
        window.move(target, at);
        // `target` lies over the curve, so the curve can be under the pointer only where the knob
        // gives way.
        EXPECT_EQ(underMouse() == &curve, handleTakesIt);
        EXPECT_EQ(grabCursorShown(), handleTakesIt);

        const float knobValue = plain(c.knobId), hz = plain(c.freq), db = plain(c.gain);
        // Moves both ways, so a dragged handle has to change frequency and gain together.
        const juce::Point<float> by(40.0f, 30.0f);
        window.press(target, at);
        window.dragTo(target, at + by);
        window.release(target, at + by);
        if (handleTakesIt)
        {
            // The curve and the knob are shifted against each other but not scaled, so the offset
            // given in the knob's coordinates is the same on the curve.
            EXPECT_NEAR(plain(c.freq), curve.hzForX(handle.x + by.x), curve.hzForX(handle.x + by.x) * 0.002f);
            EXPECT_NEAR(plain(c.gain), curve.dbForY(handle.y + by.y), 0.051f);
            EXPECT_FLOAT_EQ(plain(c.knobId), knobValue);
        }
        else
        {
            EXPECT_GT(plain(c.knobId), knobValue) << "right 40 and down 30 turn the knob up by 10 px";
            EXPECT_FLOAT_EQ(plain(c.freq), hz);
            EXPECT_FLOAT_EQ(plain(c.gain), db);
        }

        // The knob's own dial, away from every handle, still turns the knob.
        setPlain(c.knobId, knobValue);
        // At 0 dB the handle leaves the height of the knob, which clears the dial for the next
        // drag.
        setPlain(c.gain, 0.0f);
        const float gain = plain(c.gain);
        auto& s = over.slider;
        const juce::Point<float> away(s.getWidth() - 18.0f, s.getHeight() / 2.0f);
        // A negative index means that no handle is there, so this press can belong only to the
        // knob.
        ASSERT_LT(curve.handleAt(curve.getLocalPoint(&s, away)), 0);
        window.press(s, away);
        window.dragTo(s, away + juce::Point<float>(40.0f, 0.0f));
        window.release(s, away + juce::Point<float>(40.0f, 0.0f));
        EXPECT_NE(plain(c.knobId), knobValue);
        EXPECT_FLOAT_EQ(plain(c.gain), gain);
        // Puts the knob back, so that one case does not change where the next one starts.
        setPlain(c.knobId, knobValue);
    }

    // From a handle under a value text straight onto the dial and back to the bare plot: the
    // grabbing hand goes with the handle.
    setPlain("eqmidfreq", 2400.0f);
    setPlain("eqmidgain", 12.0f);
    auto& tame = knob("tame").slider;
    window.move(curve, curve.handlePosition(2));
    EXPECT_TRUE(grabCursorShown());
    // One move with no stop over the bare curve, so the curve gets no pointer position of its own
    // at which to drop the hand.
    window.move(tame, tame.dialBounds().getCentre());
    EXPECT_EQ(underMouse(), &tame);
    EXPECT_FALSE(grabCursorShown());
    const juce::Point<float> bare(100.0f, 150.0f);
    ASSERT_LT(curve.handleAt(bare), 0);
    window.move(curve, bare);
    EXPECT_EQ(underMouse(), &curve);
    EXPECT_FALSE(grabCursorShown());
}

TEST_F(PagesTest, SwitchedOffBandsAreDimmedButStayUsable)
{
    setPlain("eqmidon", 0.0f);
    setPlain("highcuton", 0.0f);
    for (const auto* id : {"eqmidfreq", "eqmidgain", "eqmidq", "highcut"})
    {
        EXPECT_FLOAT_EQ(knob(id).slider.getAlpha(), 0.4f) << id;
        EXPECT_FLOAT_EQ(knob(id).label.getAlpha(), 0.4f) << id;
    }
    // The slope switch belongs to the high cut band and dims with it.
    EXPECT_FLOAT_EQ(Access::highCutSlope(*editor).getAlpha(), 0.4f);
    // Another band and the tilt, which neither switch governs, stay at full strength.
    EXPECT_FLOAT_EQ(knob("eqlowfreq").slider.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(knob("eqtilt").slider.getAlpha(), 1.0f);
    setPlain("eqmidon", 1.0f);
    EXPECT_FLOAT_EQ(knob("eqmidq").slider.getAlpha(), 1.0f);
}

TEST_F(PagesTest, DistancePanelOpensOnShapeAndResetsItsKnobsInThreeGestures)
{
    OnDesktop window(*editor);
    auto& button = Access::distanceButton(*editor);
    auto& panel = Access::distancePanel(*editor);
    EXPECT_FALSE(panel.isVisible());
    window.click(button, {11.0f, 7.0f});
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(knob("cattack").slider.isVisible());
    EXPECT_TRUE(button.open);

    setPlain("cattack", 300.0f);
    // Counting starts after setPlain, so only gestures made by the reset itself are seen.
    GestureCounter gestures(processor);
    window.click(panel, {300.0f, 10.0f});
    EXPECT_FLOAT_EQ(plain("cattack"), 0.0f);
    // One click resets three knobs, and each is its own gesture for the host.
    EXPECT_EQ(gestures.begins, 3);

    auto& bar = Access::tabBar(*editor);
    window.click(bar, bar.tabArea(1).getCentre().toFloat());
    EXPECT_FALSE(panel.isVisible()) << "hidden off SHAPE, still open";
    window.click(bar, bar.tabArea(0).getCentre().toFloat());
    // The panel returns with its tab, without another press of the button: changing pages hides it
    // but does not close it.
    EXPECT_TRUE(panel.isVisible());
    window.click(button, {11.0f, 7.0f});
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(button.open);
}
} // namespace
