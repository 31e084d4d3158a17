/*
 * Checks how parameter values turn into display text and how typed text turns back into values.
 * The first two tests call the text functions and parsers directly from tables. The last goes
 * through a real processor's parameters, where the normalised 0 to 1 range and each parameter's
 * limits also take part.
 */
#include "plugin/ValueTexts.h"
#include "tests/plugin/ProcessorHelpers.h"

namespace sorvan::test
{
TEST(ValueTexts, TextFunctions)
{
    struct Case
    {
        TextFunction text;
        float value;
        const char* expected;
    };
    // Several rows sit on rounding edges. The format is chosen before rounding, so 999.7 stays
    // "1000 Hz" and 9.97 keeps its decimal as "10.0 s". Whole numbers round halves to even, 2.5 to
    // 2 and 3.5 to 4, while `earlyText` takes 3.25 up to "+3.3 dB". Values that round to zero lose
    // their sign. `wobbleText(2.25f)` multiplies by its factor: 0.43 * 2.25 = 0.9675, shown as
    // "0.97 Hz".
    const Case cases[] = {
        {secondsText, 3.5f, "3.5 s"},
        {secondsText, 12.4f, "12 s"},
        {secondsText, 9.97f, "10.0 s"},
        {percentText, 0.674f, "67 %"},
        {percentText, 0.125f, "12 %"},
        {msText, 35.0f, "35 ms"},
        {msText, 2.5f, "2 ms"},
        {msText, 3.5f, "4 ms"},
        {hzText, 200.0f, "200 Hz"},
        {hzText, 14000.0f, "14.0 kHz"},
        {hzText, 999.7f, "1000 Hz"},
        {hzText, 1000.0f, "1.0 kHz"},
        {dbText, 3.0f, "+3.0 dB"},
        {dbText, 0.0f, "0.0 dB"},
        {dbText, -2.5f, "-2.5 dB"},
        {dbText, 0.04f, "0.0 dB"},
        {qText, 0.7f, "0.70"},
        {bassMonoText, 0.0f, "Off"},
        {bassMonoText, 120.0f, "120 Hz"},
        {timeText, 800.0f, "800 ms"},
        {timeText, 1500.0f, "1.50 s"},
        {timeText, 999.6f, "1000 ms"},
        {curveText, 0.5f, "Early 50 %"},
        {curveText, -0.25f, "Late 25 %"},
        {curveText, 0.004f, "Even"},
        {curveText, -0.004f, "Even"},
        {wholeDbText, -18.0f, "-18 dB"},
        {wholeDbText, 18.0f, "18 dB"},
        {ratioText, 4.0f, "4.0 : 1"},
        {ratioText, 12.0f, "12 : 1"},
        {ratioText, 12.5f, "12.5 : 1"},
        {ratioText, 13.4567f, "13.4567 : 1"},
        {shortTimeText, 2.34f, "2.3 ms"},
        {shortTimeText, 10.0f, "10 ms"},
        {duckLowCutText, 20.0f, "Off"},
        {duckLowCutText, 150.0f, "150 Hz"},
        {duckHighCutText, 20000.0f, "Off"},
        {duckHighCutText, 5000.0f, "5.0 kHz"},
        {earlyText, -24.0f, "Off"},
        {earlyText, 0.02f, "0.0 dB"},
        {earlyText, -0.02f, "0.0 dB"},
        {earlyText, 3.25f, "+3.3 dB"},
        {earlyText, -6.0f, "-6.0 dB"},
        {wobbleText(2.25f), 0.43f, "0.97 Hz"},
        {wobbleText(3.33f), 0.43f, "1.4 Hz"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.text(c.value, 0), c.expected) << c.value;
        EXPECT_EQ(c.text(c.value, 2), c.expected) << "the maximum length is ignored";
    }
}

TEST(ValueTexts, Parsers)
{
    struct Case
    {
        Parser parse;
        const char* text;
        float expected;
    };
    // A comma is skipped, not read as a decimal point, so "1,5 s" gives 15. Reading stops at a
    // second point or a later minus, and text without digits gives 0. `hzValue` drops the sign, a
    // bare number given to `timeValue` is milliseconds, and `bassMonoValue` lifts 45 to 60 and
    // lowers 500 to 300 but keeps 0 as off. `wobbleValue` divides by its factor: 0.9 / 2.25 = 0.4.
    const Case cases[] = {
        {plainValue, "-6 dB", -6.0f},         {plainValue, "3.5 s", 3.5f},
        {plainValue, "1,5 s", 15.0f},         {plainValue, "no digits", 0.0f},
        {plainValue, "2.5.1", 2.5f},          {plainValue, "4-2", 4.0f},
        {percentValue, "67 %", 0.67f},        {hzValue, "2.5 kHz", 2500.0f},
        {hzValue, "200 Hz", 200.0f},          {hzValue, "-200", 200.0f},
        {bassMonoValue, "Off", 0.0f},         {bassMonoValue, "45", 60.0f},
        {bassMonoValue, "0.1k", 100.0f},      {bassMonoValue, "500", 300.0f},
        {bassMonoValue, "0", 0.0f},           {timeValue, "1.5 s", 1500.0f},
        {timeValue, "250 ms", 250.0f},        {timeValue, "40", 40.0f},
        {curveValue, "Early 30 %", 0.3f},     {curveValue, "Late 40 %", -0.4f},
        {curveValue, "-20", -0.2f},           {curveValue, "Even", 0.0f},
        {duckLowCutValue, "Off", 20.0f},      {duckLowCutValue, "300 Hz", 300.0f},
        {duckHighCutValue, "off", 20000.0f},  {duckHighCutValue, "8k", 8000.0f},
        {earlyValue, "Off", -24.0f},          {earlyValue, "  oFF ", -24.0f},
        {earlyValue, "-6 dB", -6.0f},         {earlyValue, "+3", 3.0f},
        {wobbleValue(2.25f), "0.9 Hz", 0.4f},
    };
    // Compared to within a few float steps, since results such as 0.4 have no exact binary form.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.parse(c.text), c.expected) << c.text;
}

TEST(ValueTexts, ParametersShowAndReadTheirOwnTexts)
{
    SorvanAudioProcessor processor;

    // Typed text, made legal by each parameter's range.
    struct Typed
    {
        const char* id;
        const char* text;
        float plain;
    };
    // The parser runs first, then the range: "1.5 s" for the attack becomes 1500 ms and is held at
    // 200, and "150 %" ends at 1.
    const Typed typed[] = {
        {"decay", "1,5 s", 15.0f},    {"decay", "fast", 0.3f},         {"lowcut", "none", 20.0f},
        {"highxover", "?", 1000.0f},  {"duckratio", "", 1.0f},         {"lowcut", "-200", 200.0f},
        {"bassmono", "45", 60.0f},    {"ducklowcut", "off", 20.0f},    {"duckhighcut", "OFF", 20000.0f},
        {"duckcurve", "Even", 0.0f},  {"cearlydb", "Off", -24.0f},     {"modrate", "0.9 Hz", 0.4f},
        {"predelay", "80 ms", 80.0f}, {"duckattack", "1.5 s", 200.0f}, {"mix", "150 %", 1.0f},
    };
    for (const auto& t : typed)
    {
        auto& p = parameter(processor, t.id);
        // getValueForText returns a normalised value, so it is converted back first. The tolerance
        // grows with the value, to 2 Hz at 20000, because the error of that round trip does too.
        EXPECT_NEAR(p.convertFrom0to1(p.getValueForText(t.text)), t.plain, 1e-4f * std::max(1.0f, t.plain))
            << t.id << " '" << t.text << "'";
    }

    // Texts at plain values, through the parameter's own normalised round trip.
    struct Shown
    {
        const char* id;
        float plain;
        const char* text;
    };
    // For choice parameters the plain value is the index, so 2 is "Vintage". The ratio 13.4567
    // must keep all four decimals through the round trip.
    const Shown shown[] = {
        {"duckratio", 13.4567f, "13.4567 : 1"},
        {"duckcurve", 0.004f, "Even"},
        {"cearlydb", -24.0f, "Off"},
        {"duckevery", 5.0f, "1/4"},
        {"highcutslope", 2.0f, "Vintage"},
        {"decay", 12.4f, "12 s"},
    };
    for (const auto& s : shown)
    {
        auto& p = parameter(processor, s.id);
        EXPECT_EQ(p.getText(p.convertTo0to1(s.plain), 0), s.text) << s.id;
    }

    // The bottom 6 % of the bass mono control reads "Off".
    auto& bassMono = parameter(processor, "bassmono");
    // These are normalised positions, not hertz. The text jumps from "Off" straight to 60 Hz,
    // matching the parser, which never yields a value between 0 and 60.
    EXPECT_EQ(bassMono.getText(0.0599f, 0), "Off");
    EXPECT_EQ(bassMono.getText(0.06f, 0), "60 Hz");
    EXPECT_EQ(bassMono.getText(1.0f, 0), "300 Hz");
}
} // namespace sorvan::test
