// What a match costs the host's window: how long pressing MATCH holds the message thread, and
// the message thread's share of a core while the match panel is open, idle and during a match.
//
//   click: one minute of bounces at 48, 96, 192, 384 and 768 kHz (the reverb bounce at the dry
//     bounce's rate, and at the 44.1 kHz family's rate next to it, which the panel resamples),
//     loaded through the drop boxes. For each: the message thread's wall and CPU time in
//     MATCH's click handler, in the timer's first tick after it, and in the tick that takes a
//     finished search whose result the bounces do not pin down (the verdict is read from the
//     clips: on the job's thread, or where the panel judges it in that tick). Median and least
//     of three.
//   share: the editor on the desktop with its OpenGL context, as the Standalone shows it, and
//     the message loop running as the host runs it. Each thread's CPU time over `seconds` of
//     wall time (20 by default): the editor alone, the match panel open with two bounces and
//     idle, and the panel during a match (four seconds at 48 kHz). The OpenGL context paints
//     on a thread of its own ("OpenGL Renderer") while it holds the message thread's lock, so
//     that time is the message thread's too: the window answers nothing meanwhile. With
//     "software" the window has no context and the message thread paints, as on a display
//     without OpenGL; with "playing" the processor plays a phrase in real time, so the live
//     graphs have something to show. Pin everything to one core with taskset to see what the
//     host's window gets while a match runs beside it.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/sorvan_match_panel_cost click
//   taskset -c 0 xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/sorvan_match_panel_cost share 20
//   [software] [playing]
#include "bench/RealTimeHost.h"
#include "match/panel/MatchPanel.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/SorvanAudioProcessorEditor.h"
#include "ui/look/Fonts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A thread's CPU time in ms, by its system id: the kernel's per-thread clock.
double threadCpuMs(pid_t tid)
{
    const auto clock = static_cast<clockid_t>((~static_cast<clockid_t>(tid)) * 8 + 6);
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return 0.0;
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](timeval v) { return static_cast<double>(v.tv_sec) * 1000.0 + v.tv_usec / 1000.0; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// The process's threads now: system id and name.
std::map<pid_t, std::string> threads()
{
    std::map<pid_t, std::string> found;
    const juce::File tasks("/proc/self/task");
    for (const auto& entry : juce::RangedDirectoryIterator(tasks, false, "*", juce::File::findDirectories))
    {
        const auto tid = static_cast<pid_t>(entry.getFile().getFileName().getIntValue());
        found[tid] = entry.getFile().getChildFile("comm").loadFileAsString().trim().toStdString();
    }
    return found;
}

// Runs the message loop as the host's does (blocking until a message arrives) for `ms`.
void runLoop(double ms)
{
    const double end = wallMs() + ms;
    // A wake-up at the end, should nothing else arrive by then.
    juce::Timer::callAfterDelay(static_cast<int>(ms) + 1, [] {});
    while (wallMs() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

// One minute of audio at `rate`: short tones every two seconds for 40 s, then silence; through
// the reverb, the same under a broadband tail that falls 60 dB a second after each tone.
juce::File writeBounce(const juce::File& file, double rate, bool wet)
{
    const int n = static_cast<int>(60.0 * rate);
    juce::AudioBuffer<float> buffer(2, n);
    std::minstd_rand noise(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const double fall = std::pow(10.0, -3.0 / rate); // per sample: 60 dB in a second
    double tail = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double since = std::fmod(t, 2.0);
        const float tone =
            t < 40.0 && since < 0.3
                ? 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 330.0 * since) * std::exp(-since / 0.08))
                : 0.0f;
        tail = std::max(tail * fall, static_cast<double>(std::abs(tone)));
        float l = tone, r = tone;
        if (wet)
        {
            l = 0.5f * tone + 0.4f * static_cast<float>(tail) * uniform(noise);
            r = 0.5f * tone + 0.4f * static_cast<float>(tail) * uniform(noise);
        }
        buffer.setSample(0, i, l);
        buffer.setSample(1, i, r);
    }
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer(buffer, 0, n);
    return file;
}

struct Cost
{
    double wall = 0.0, cpu = 0.0;
};

template <typename F> Cost measure(F&& f)
{
    const pid_t self = static_cast<pid_t>(gettid());
    const double w0 = wallMs(), c0 = threadCpuMs(self);
    f();
    return {wallMs() - w0, threadCpuMs(self) - c0};
}

void printCosts(const char* what, std::vector<Cost> costs)
{
    std::sort(costs.begin(), costs.end(), [](auto& a, auto& b) { return a.wall < b.wall; });
    const auto median = costs[costs.size() / 2];
    std::printf("  %-34s wall %8.1f ms (least %8.1f)   cpu %8.1f ms\n", what, median.wall, costs.front().wall,
                median.cpu);
}

// A finished search whose 1 kHz decay the bounces do not pin down, as the job hands it to the
// panel: holding the boxes' clips and what it read of them (where the rates differ, its own
// copy of the reverb bounce at the dry rate, here of the dry bounce's length), the result
// judged on its thread.
void finishUnread(MatchPanel& panel, bool resampled)
{
    panel.job =
        std::make_unique<MatchPanel::Job>(panel.dryBox->clip, panel.wetBox->clip, sorvan::match::Options{});
    auto& job = *panel.job;
    job.dry = std::shared_ptr<const sorvan::match::Audio>(job.dryClip, &job.dryClip->audio);
    job.wet = resampled ? std::make_shared<const sorvan::match::Audio>(job.dryClip->audio)
                        : std::shared_ptr<const sorvan::match::Audio>(job.wetClip, &job.wetClip->audio);
    job.result.decayLeeway.fill(0.05f);
    job.result.decayLeeway[sorvan::match::mainDecayBand] = std::numeric_limits<float>::infinity();
    job.judge();
    job.done = true;
}

void clickCosts()
{
    const auto folder = juce::File::createTempFile("matchcost");
    folder.createDirectory();
    std::printf("MATCH on one minute of bounces: the message thread's time (median of 3)\n");
    for (const double rate : {48000.0, 96000.0, 192000.0, 384000.0, 768000.0})
        for (const bool resampled : {false, true})
        {
            const double wetRate = resampled ? rate * 44100.0 / 48000.0 : rate;
            const auto dry = writeBounce(folder.getChildFile("dry.wav"), rate, false);
            const auto wet = writeBounce(folder.getChildFile("wet.wav"), wetRate, true);
            SorvanAudioProcessor processor;
            std::vector<Cost> clicks, ticks, verdicts;
            juce::String outcome;
            for (int run = 0; run < 3; ++run)
            {
                MatchPanel panel(processor);
                panel.setBounds(0, 0, 720, 530);
                panel.dryBox->loadFile(dry);
                panel.wetBox->loadFile(wet);
                clicks.push_back(measure([&] { panel.matchButton.onClick(); }));
                ticks.push_back(measure([&] { panel.timerCallback(); }));
                outcome = panel.job == nullptr ? panel.status : juce::String("searching");
                panel.cancel();
                sorvan::uitest::pumpUntil([&] { return processor.stoppedJobs.size() == 0; }, 600.0);
                panel.status = {};
                finishUnread(panel, resampled);
                verdicts.push_back(measure([&] { panel.timerCallback(); }));
            }
            std::printf("%g kHz dry, %g kHz reverb (%s)\n", rate / 1000.0, wetRate / 1000.0,
                        outcome.substring(0, 60).toRawUTF8());
            printCosts("MATCH's click", clicks);
            printCosts("the first tick", ticks);
            printCosts("the tick that takes the result", verdicts);
            std::fflush(stdout);
        }
    folder.deleteRecursively();
}

struct Share
{
    double wallMs = 0.0;
    std::map<pid_t, double> startCpu;
    double processStart = 0.0;
};

Share beginShare()
{
    Share s;
    for (const auto& [tid, name] : threads())
        s.startCpu[tid] = threadCpuMs(tid);
    s.processStart = processCpuMs();
    s.wallMs = wallMs();
    return s;
}

void endShare(const char* what, const Share& s)
{
    const double wall = wallMs() - s.wallMs;
    const double total = processCpuMs() - s.processStart;
    const pid_t main = getpid();
    std::map<std::string, double> byName;
    double named = 0.0;
    for (const auto& [tid, name] : threads())
    {
        const auto start = s.startCpu.find(tid);
        const double spent = threadCpuMs(tid) - (start == s.startCpu.end() ? 0.0 : start->second);
        const auto key = tid == main ? std::string("message thread") : name;
        byName[key] += spent;
        named += spent;
    }
    std::printf("%s (%.1f s):\n", what, wall / 1000.0);
    for (const auto& [name, spent] : byName)
        if (spent / wall >= 0.002)
            std::printf("  %-20s %5.1f %% of a core\n", name.c_str(), 100.0 * spent / wall);
    std::printf("  %-20s %5.1f %% of a core\n", "threads since ended",
                100.0 * std::max(total - named, 0.0) / wall);
    std::printf("  %-20s %5.1f %% of a core\n", "whole process", 100.0 * total / wall);
    std::fflush(stdout);
}

void shareCosts(double seconds, bool openGL, bool playing)
{
    const auto folder = juce::File::createTempFile("matchshare");
    folder.createDirectory();
    // Four seconds at 48 kHz: two tones and their tail, as a user would bounce them.
    const auto writeShort = [&](const char* name, bool wet) {
        const double rate = 48000.0;
        const int n = static_cast<int>(4.0 * rate);
        juce::AudioBuffer<float> buffer(2, n);
        std::minstd_rand noise(5);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        const double fall = std::pow(10.0, -3.0 / (1.2 * rate));
        double tail = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double since = std::fmod(t, 0.8);
            const float tone = t < 1.6 && since < 0.3
                                   ? 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 330.0 * since) *
                                                               std::exp(-since / 0.08))
                                   : 0.0f;
            tail = std::max(tail * fall, static_cast<double>(std::abs(tone)));
            const float l = wet ? 0.5f * tone + 0.4f * static_cast<float>(tail) * uniform(noise) : tone;
            const float r = wet ? 0.5f * tone + 0.4f * static_cast<float>(tail) * uniform(noise) : tone;
            buffer.setSample(0, i, l);
            buffer.setSample(1, i, r);
        }
        const auto file = folder.getChildFile(name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer(buffer, 0, n);
        return file;
    };
    const auto dry = writeShort("take dry.wav", false);
    const auto wet = writeShort("take wet.wav", true);

    SorvanAudioProcessor processor;
    RealTimeHost host(processor, playing);
    plx::ScalableEditor::setOpenGLEnabled(openGL);
    std::unique_ptr<SorvanAudioProcessorEditor> editor(
        static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    std::printf("OpenGL context attached: %s\n",
                juce::OpenGLContext::getContextAttachedTo(*editor) != nullptr ? "yes" : "no");
    runLoop(3000.0);
    const double ms = 1000.0 * seconds;

    auto s = beginShare();
    runLoop(ms);
    endShare("The editor alone", s);

    editor->openMatch();
    auto* panel = dynamic_cast<MatchPanel*>(editor->modal.get());
    panel->dryBox->loadFile(dry);
    panel->wetBox->loadFile(wet);
    runLoop(2000.0);
    s = beginShare();
    runLoop(ms);
    endShare("The match panel open and idle", s);

    panel->matchButton.onClick();
    s = beginShare();
    runLoop(ms);
    const bool stillSearching = panel->job != nullptr;
    endShare(stillSearching ? "During a match" : "During a match (it ended before the time was up)", s);
    panel->cancel();
    sorvan::uitest::pumpUntil([&] { return processor.stoppedJobs.size() == 0; }, 600.0);
    editor->removeFromDesktop();
    editor.reset();
    folder.deleteRecursively();
}
} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "share";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    bool openGL = true, playing = false;
    for (int i = 3; i < argc; ++i)
    {
        openGL = openGL && std::string(argv[i]) != "software";
        playing = playing || std::string(argv[i]) == "playing";
    }
    const auto home = juce::File::createTempFile("matchcosthome");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", home.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    sorvan::uitest::prepareVirtualDisplay();
    {
        juce::ScopedJuceInitialiser_GUI juce;
        studio::Fonts::Shared fonts;
        if (mode == "click")
            clickCosts();
        else
            shareCosts(seconds, openGL, playing);
    }
    home.deleteRecursively();
    return 0;
}
