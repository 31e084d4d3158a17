/*
 * Turns parameter values into display text, reads typed text back into values, and builds the
 * ranges that map some of them to 0..1. Formatting funnels through two helpers, one for whole
 * numbers and one for fixed decimals. Parsing strips the text to its number characters first, then
 * applies whatever unit or word the original text contained. The "Off" thresholds, the values
 * typed for "off" and the bass mono range have to agree, so change them together. Nothing here
 * keeps state between calls.
 */
#include "plugin/ValueTexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace sorvan
{
namespace
{
/** Nearest integer with halves going to the even neighbour, whatever the FPU mode. */
double roundHalfEven(double v)
{
    // floor and fmod ignore the rounding mode. 2.5 gives 2, 3.5 gives 4, and -2.5 floors to -3,
    // which is odd, so it gives -2.
    const double down = std::floor(v);
    const double diff = v - down;
    if (diff > 0.5)
        return down + 1.0;
    if (diff < 0.5)
        return down;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

juce::String whole(double v)
{
    return juce::String(static_cast<juce::int64>(roundHalfEven(v)));
}

juce::String decimals(double v, int places)
{
    return juce::String(v, places);
}

/** The decimal number at the start of `kept`: an optional minus, digits and at most one
    point; 0 when nothing there reads as a number. */
float leadingNumber(const juce::String& kept)
{
    // The scan stops at a second point or a later minus, so "1.2.3" reads as 1.2. A lone "-" fails
    // in from_chars and gives 0.
    const std::string text = kept.toStdString();
    std::size_t end = 0;
    if (end < text.size() && text[end] == '-')
        ++end;
    bool point = false;
    while (end < text.size())
    {
        const char c = text[end];
        if (c >= '0' && c <= '9')
            ++end;
        else if (c == '.' && !point)
        {
            point = true;
            ++end;
        }
        else
            break;
    }
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + end, value);
    return result.ec == std::errc() ? static_cast<float>(value) : 0.0f;
}

float keep(const juce::String& text, const char* characters)
{
    // Units, spaces and grouping commas drop out before parsing: "1,200 Hz" becomes "1200".
    return leadingNumber(text.retainCharacters(characters));
}

constexpr const char* digitsAndPoint = "0123456789.";
constexpr const char* signedDigits = "0123456789.-";

float hertzOf(const juce::String& text)
{
    const float n = keep(text, digitsAndPoint);
    return text.containsIgnoreCase("k") ? n * 1000.0f : n;
}
} // namespace

juce::String secondsText(float value, int)
{
    return (value < 10.0f ? decimals(value, 1) : whole(value)) + " s";
}

juce::String percentText(float value, int)
{
    return whole(static_cast<double>(value) * 100.0) + " %";
}

juce::String msText(float value, int)
{
    return whole(value) + " ms";
}

juce::String hzText(float value, int)
{
    if (value < 1000.0f)
        return whole(value) + " Hz";
    return decimals(static_cast<double>(value) / 1000.0, 1) + " kHz";
}

juce::String dbText(float value, int)
{
    // The plus waits until the value shows as at least 0.1, so 0.04 reads "0.0 dB".
    return (value > 0.05f ? "+" : "") + decimals(value, 1) + " dB";
}

juce::String qText(float value, int)
{
    return decimals(value, 2);
}

juce::String bassMonoText(float value, int maximumLength)
{
    return value < 60.0f ? juce::String("Off") : hzText(value, maximumLength);
}

juce::String timeText(float value, int)
{
    if (value < 1000.0f)
        return whole(value) + " ms";
    return decimals(static_cast<double>(value) / 1000.0, 2) + " s";
}

juce::String curveText(float value, int)
{
    // Rounded before the word is chosen, so 0.004 reads "Even" and not "Early 0 %"; -0.25 reads
    // "Late 25 %".
    const double n = roundHalfEven(std::abs(static_cast<double>(value)) * 100.0);
    if (n == 0.0)
        return "Even";
    return juce::String(value > 0.0f ? "Early " : "Late ") + whole(n) + " %";
}

juce::String wholeDbText(float value, int)
{
    return whole(value) + " dB";
}

juce::String ratioText(float value, int)
{
    return (value < 10.0f ? decimals(value, 1) : juce::String(static_cast<double>(value))) + " : 1";
}

juce::String shortTimeText(float value, int)
{
    return (value < 10.0f ? decimals(value, 1) : whole(value)) + " ms";
}

juce::String duckLowCutText(float value, int maximumLength)
{
    // Takes in every value that would otherwise round to "20 Hz" or less.
    return value <= 20.5f ? juce::String("Off") : hzText(value, maximumLength);
}

juce::String duckHighCutText(float value, int maximumLength)
{
    return value >= 19999.5f ? juce::String("Off") : hzText(value, maximumLength);
}

juce::String earlyText(float value, int)
{
    if (value <= -23.999f)
        return "Off";
    const double v = value;
    // Rounding first lets the sign follow the shown digits: -0.04 becomes a plain 0.0, never
    // "-0.0".
    const double r = std::abs(v) < 0.05 ? 0.0 : std::round(v * 10.0) / 10.0;
    return (r > 0.0 ? "+" : "") + decimals(r, 1) + " dB";
}

TextFunction wobbleText(float scale)
{
    return [scale](float value, int) {
        const double hz = static_cast<double>(scale) * value;
        return decimals(hz, hz < 1.0 ? 2 : 1) + " Hz";
    };
}

float plainValue(const juce::String& text)
{
    return keep(text, signedDigits);
}

float percentValue(const juce::String& text)
{
    // A bare number is a percentage too: "35" gives 0.35.
    return keep(text, signedDigits) / 100.0f;
}

float hzValue(const juce::String& text)
{
    return hertzOf(text);
}

float bassMonoValue(const juce::String& text)
{
    const float n = hertzOf(text);
    // Zero or no number means off; any other entry is pulled into 60..300, so "20" gives 60.
    if (text.containsIgnoreCase("off") || n <= 0.0f)
        return 0.0f;
    return std::clamp(n, 60.0f, 300.0f);
}

float timeValue(const juce::String& text)
{
    const float n = keep(text, digitsAndPoint);
    // "ms" must be tested before "s", which it contains. "1.25 s" gives 1250, and a bare number
    // counts as milliseconds.
    if (text.containsIgnoreCase("ms"))
        return n;
    return text.containsIgnoreCase("s") ? n * 1000.0f : n;
}

float curveValue(const juce::String& text)
{
    const float n = keep(text, digitsAndPoint) / 100.0f;
    // The minus was stripped before parsing, so the sign comes from the original text.
    return text.containsIgnoreCase("late") || text.startsWithChar('-') ? -n : n;
}

float duckLowCutValue(const juce::String& text)
{
    return text.containsIgnoreCase("off") ? 20.0f : hertzOf(text);
}

float duckHighCutValue(const juce::String& text)
{
    return text.containsIgnoreCase("off") ? 20000.0f : hertzOf(text);
}

float earlyValue(const juce::String& text)
{
    return text.trim().equalsIgnoreCase("off") ? -24.0f : keep(text, signedDigits);
}

Parser wobbleValue(float scale)
{
    // Undoes wobbleText: at scale 0.5, 3 shows as "1.5 Hz" and reads back as 3. The scale must not
    // be 0.
    return [scale](const juce::String& text) { return hertzOf(text) / scale; };
}

juce::NormalisableRange<float> logRange(float low, float high)
{
    // Worked in double: in float, 1000 Hz came back from its normalised value as 999.99994
    // and read "1000 Hz".
    return {low, high,
            [](float start, float end, float x) {
                // Equal steps of x multiply the value equally, so low must be above 0: from 20 to
                // 20000, x = 0.5 gives about 632.
                return static_cast<float>(start *
                                          std::exp2(static_cast<double>(x) * std::log2(double(end) / start)));
            },
            [](float start, float end, float v) {
                // Values under the low end count as the low end, which keeps zero and negatives
                // out of the logarithm.
                const double plain = std::max(v, start);
                return static_cast<float>(std::log2(plain / start) / std::log2(double(end) / start));
            },
            [](float start, float end, float v) { return std::clamp(v, start, end); }};
}

juce::NormalisableRange<float> bassMonoRange()
{
    // The bottom 6 % of the travel is Off; the other 0.94 spans 60 to 300 Hz logarithmically, a
    // ratio of 5. Those constants depend on each other: x = 0.53 is halfway and gives about 134
    // Hz, which maps back to 0.53.
    constexpr float offShare = 0.06f;
    constexpr float lowestHz = 60.0f;
    return {0.0f, 300.0f,
            [](float, float, float x) {
                return x < offShare ? 0.0f : lowestHz * std::exp2((x - offShare) * std::log2(5.0f) / 0.94f);
            },
            [](float, float, float v) {
                return v < lowestHz ? 0.0f : offShare + 0.94f * std::log2(v / lowestHz) / std::log2(5.0f);
            },
            [](float, float end, float v) {
                // Nothing between 0 and 60 is a legal value, so the gap splits at 30: 20 snaps to
                // Off, 40 to 60.
                if (v < 30.0f)
                    return 0.0f;
                if (v < lowestHz)
                    return lowestHz;
                return std::min(v, end);
            }};
}
} // namespace sorvan
