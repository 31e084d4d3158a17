#pragma once

// How the parameters show their values and read typed text, and the two custom range
// laws. Text functions take a plain value and ignore the maximum length the host asks
// for; parsers return a plain value that the parameter's range then makes legal.
// All of them are pure and run on whatever thread the host or editor asks from.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace sorvan
{
using TextFunction = std::function<juce::String(float value, int maximumLength)>;
using Parser = std::function<float(const juce::String& text)>;

/** Seconds: "3.5 s" below 10 s, whole seconds from there. */
juce::String secondsText(float value, int maximumLength);
/** A 0..1 value as a whole percentage: "67 %". */
juce::String percentText(float value, int maximumLength);
/** Whole milliseconds: "35 ms". */
juce::String msText(float value, int maximumLength);
/** "200 Hz" below 1 kHz, "14.0 kHz" from there. */
juce::String hzText(float value, int maximumLength);
/** Decibels with one decimal and a "+" above 0.05 dB: "+3.0 dB". */
juce::String dbText(float value, int maximumLength);
/** Filter Q with two decimals: "0.70". */
juce::String qText(float value, int maximumLength);
/** "Off" below 60 Hz, otherwise as hzText. */
juce::String bassMonoText(float value, int maximumLength);
/** Milliseconds: "800 ms" below 1 s, "1.50 s" from there. */
juce::String timeText(float value, int maximumLength);
/** Ducking curve -1..1: "Early 50 %", "Late 25 %" or "Even". */
juce::String curveText(float value, int maximumLength);
/** Whole decibels, never a plus sign: "-18 dB". */
juce::String wholeDbText(float value, int maximumLength);
/** Compression ratio: "4.0 : 1" below 10, up to six significant digits from there. */
juce::String ratioText(float value, int maximumLength);
/** Short times: "2.3 ms" below 10 ms, whole milliseconds from there. */
juce::String shortTimeText(float value, int maximumLength);
/** "Off" at 20.5 Hz or less, otherwise as hzText. */
juce::String duckLowCutText(float value, int maximumLength);
/** "Off" at 19999.5 Hz or more, otherwise as hzText. */
juce::String duckHighCutText(float value, int maximumLength);
/** Early level in dB: "Off" at -23.999 or less, otherwise one decimal: "+3.3 dB". */
juce::String earlyText(float value, int maximumLength);
/** A rate in the engine's unit shown in Hz after multiplying by `scale`. */
TextFunction wobbleText(float scale);

/** The leading number of the text after dropping everything but digits, "." and "-". */
float plainValue(const juce::String& text);
/** A percentage typed as "67 %" read as 0.67. */
float percentValue(const juce::String& text);
/** Hz, "k" anywhere multiplying by 1000; a minus sign is ignored. */
float hzValue(const juce::String& text);
/** Bass mono Hz: 0 for "off" or nothing positive, otherwise limited to 60..300. */
float bassMonoValue(const juce::String& text);
/** Milliseconds; a number followed by "s" (but not "ms") counts as seconds. */
float timeValue(const juce::String& text);
/** Ducking curve: percent, negative for "late" or a leading "-". */
float curveValue(const juce::String& text);
/** Ducking low cut in Hz; "off" gives 20. */
float duckLowCutValue(const juce::String& text);
/** Ducking high cut in Hz; "off" gives 20000. */
float duckHighCutValue(const juce::String& text);
/** Early level in dB; "off" gives -24. */
float earlyValue(const juce::String& text);
/** A rate typed in Hz, divided by `scale` into the engine's unit. */
Parser wobbleValue(float scale);

/** Logarithmic range low..high (both above 0); values are made legal by clamping. */
juce::NormalisableRange<float> logRange(float low, float high);
/** 0..300 Hz where the bottom 6 % of the control is 0 (off) and the rest runs
    exponentially from 60 to 300 Hz; no value between 0 and 60 is ever legal. */
juce::NormalisableRange<float> bassMonoRange();
} // namespace sorvan
