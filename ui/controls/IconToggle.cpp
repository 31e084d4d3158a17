/*
 * Draws the symbol chosen by `kind` and marks the clicks that come from the mouse. mouseUp raises
 * `userClicking` around the base class's handling, during which the state flips and the handlers
 * run. In paintButton the slide switch is finished first with its own colours; the other symbols
 * share one colour and a centred square of side s, and the crystal is what remains after the lock
 * and the note have returned.
 */
#include "ui/controls/IconToggle.h"

#include "framework/ui/Palette.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <cmath>

IconToggle::IconToggle(Kind k) : juce::Button({}), kind(k)
{
    setClickingTogglesState(true);
    // Clicks come from the mouse only, so userClicking sees every one.
    setWantsKeyboardFocus(false);
}

IconToggle::~IconToggle() = default;

void IconToggle::mouseUp(const juce::MouseEvent& e)
{
    // The setter puts the old value back when the function ends, so the flag covers the handlers
    // called inside the base class and nothing later.
    const juce::ScopedValueSetter<bool> user(userClicking, true);
    juce::Button::mouseUp(e);
}

void IconToggle::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool lit = getToggleState();
    const bool active = highlighted || down;
    const float W = static_cast<float>(std::max(getWidth() - 2, 0));
    const float H = static_cast<float>(std::max(getHeight() - 2, 0));

    if (kind == Kind::onOff)
    {
        const juce::Rectangle<float> body(1.0f, 1.0f, W, H);
        // The knob is 4 smaller than the body, leaving 2 clear around it: with W = 30 and H = 16
        // it is 12 wide and spans x = 17 to 29 when lit, 3 to 15 when not.
        const float d = H - 4.0f;
        if (lit)
        {
            g.setColour(active ? studio::LookAndFeel::brightened(sorvanui::coral, 0.15f) : sorvanui::coral);
            g.fillRoundedRectangle(body, H / 2.0f);
            g.setColour(studio::text);
            g.fillEllipse(1.0f + W - H / 2.0f - d / 2.0f, 1.0f + H / 2.0f - d / 2.0f, d, d);
        }
        else
        {
            g.setColour(studio::track);
            g.fillRoundedRectangle(body, H / 2.0f);
            g.setColour(active ? studio::textFaint : studio::line2);
            g.drawRoundedRectangle(1.5f, 1.5f, std::max(W - 1.0f, 0.0f), std::max(H - 1.0f, 0.0f),
                                   H / 2.0f - 0.5f, 1.0f);
            g.setColour(active ? studio::text : studio::textDim);
            g.fillEllipse(1.0f + H / 2.0f - d / 2.0f, 1.0f + H / 2.0f - d / 2.0f, d, d);
        }
        return;
    }

    const auto accent = plx::Accents::sorvan.primary;
    g.setColour(lit ? (active ? studio::LookAndFeel::brightened(accent, 0.3f) : accent)
                    : (active ? studio::text : studio::icon));
    // The square is centred with the 1-unit margin added back: W = 30 and H = 16 give s = 16, x0 =
    // 8, y0 = 1.
    const float s = std::min(W, H);
    const float x0 = W / 2.0f + 1.0f - s / 2.0f;
    const float y0 = H / 2.0f + 1.0f - s / 2.0f;

    if (kind == Kind::lock)
    {
        const juce::Rectangle<float> body(x0 + 0.14f * s, y0 + 0.45f * s, std::max(0.72f * s, 0.0f),
                                          std::max(0.55f * s, 0.0f));
        g.fillRoundedRectangle(body, 1.5f);
        const float bw = body.getWidth(), bx = body.getX(), by = body.getY();
        const float sw = 0.62f * bw, r = sw / 2.0f;
        const float L = bx + bw / 2.0f - sw / 2.0f;
        // Unlit, the shackle rises by a tenth of s, which makes the padlock look open.
        const float t = lit ? y0 + 0.06f * s : y0 + 0.06f * s - 0.1f * s;
        const float acx = L + r, acy = t + r;
        juce::Path shackle;
        // Lit, the left leg reaches the body. Unlit, it ends 0.12 s below the arc and hangs free:
        // at s = 20 it stops near y0 + 6.1 while the body starts at y0 + 9.
        shackle.startNewSubPath(L, lit ? by : t + r + 0.12f * s);
        shackle.lineTo(L, t + r);
        const float pi = juce::MathConstants<float>::pi;
        // The upper half circle, from the left end over the top to the right end.
        for (float a = -pi / 2.0f; a < pi / 2.0f; a += 0.05f)
            shackle.lineTo(acx + r * std::sin(a), acy - r * std::cos(a));
        // The loop's last step falls about 0.04 radians short of the right end, so this point
        // completes the half circle before the right leg goes down.
        shackle.lineTo(acx + r, acy);
        shackle.lineTo(L + sw, by);
        g.strokePath(shackle, juce::PathStrokeType(0.11f * s, juce::PathStrokeType::mitered,
                                                   juce::PathStrokeType::butt));
        return;
    }

    if (kind == Kind::sync)
    {
        const float hx = x0 + 0.33f * s, hy = y0 + 0.85f * s;
        juce::Path head;
        head.addEllipse(x0 + 0.12f * s, y0 + 0.7f * s, 0.42f * s, 0.3f * s);
        // The pivot (hx, hy) is the ellipse's own centre, so the note head tilts about 20 degrees
        // anticlockwise without moving.
        head.applyTransform(juce::AffineTransform::rotation(-0.35f, hx, hy));
        g.fillPath(head);
        const float x = x0 + 0.5f * s;
        g.drawLine(x, hy - 0.05f * s, x, y0 + 0.05f * s, 0.1f * s);
        juce::Path flag;
        flag.startNewSubPath(x, y0 + 0.05f * s);
        flag.quadraticTo(x + 0.35f * s, y0 + 0.25f * s, x + 0.2f * s, y0 + 0.55f * s);
        g.strokePath(
            flag, juce::PathStrokeType(0.1f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        return;
    }

    const float cx = x0 + s / 2.0f, cy = y0 + s / 2.0f;
    const float R = s / 2.0f, b0 = 0.58f * R, b = 0.34f * R;
    juce::Path crystal;
    for (int k = 0; k < 6; ++k)
    {
        const float theta = juce::degreesToRadians(60.0f * static_cast<float>(k));
        // Angle 0 points up, as y grows downwards; k = 1 gives (0.87, -0.5), 60 degrees clockwise
        // from it.
        const juce::Point<float> u(std::sin(theta), -std::cos(theta));
        const juce::Point<float> centre(cx, cy);
        crystal.startNewSubPath(centre);
        crystal.lineTo(centre + u * R);
        const auto p = centre + u * b0;
        for (const float turn : {-0.9f, 0.9f})
        {
            // Each arm carries two twigs turned about 52 degrees to either side. At s = 20 they
            // leave it 5.8 from the centre and reach about 7.9 along it, short of the tip at 10.
            const auto v = u.rotatedAboutOrigin(turn);
            crystal.startNewSubPath(p);
            crystal.lineTo(p + v * b);
        }
    }
    // The floor of 1.2 takes over below s = 15 and keeps small crystals from fading.
    g.strokePath(crystal, juce::PathStrokeType(std::max(0.08f * s, 1.2f), juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}
