#include "framework/ui/ScalableEditor.h"
#include "tests/plugin/TemporaryHome.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/snapshots/Views.h"
#include "ui/look/Fonts.h"

#include <iostream>

// Renders the interface's named views to OUTDIR/VIEW.png, every view or the ones named
// after OUTDIR. Runs on a display (a virtual one under xvfb-run). Exit status 1 when a
// view could not be rendered or written, 2 on bad arguments.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: sorvan_snapshots OUTDIR [VIEW...]\n";
        return 2;
    }
    // Views that build a processor read and write settings and presets: keep them out of
    // the user's own.
    sorvan::test::TemporaryHome home;
    sorvan::uitest::prepareVirtualDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    // The product's embedded faces as the default look, as an open editor installs them.
    studio::Fonts::Shared fonts;

    const juce::File folder =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!folder.createDirectory())
    {
        std::cerr << "cannot make " << folder.getFullPathName() << "\n";
        return 2;
    }
    juce::StringArray wanted;
    for (int i = 2; i < argc; ++i)
        wanted.add(juce::String::fromUTF8(argv[i]));

    int failures = 0;
    for (const auto& view : sorvan::snapshots::allViews())
    {
        if (!wanted.isEmpty() && !wanted.contains(view.name))
            continue;
        wanted.removeString(view.name);
        const auto image = sorvan::snapshots::render(view);
        const auto file = folder.getChildFile(view.name + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        if (!image.isValid() || !out.openedOk() || !png.writeImageToStream(image, out))
        {
            std::cerr << "failed: " << view.name << "\n";
            ++failures;
            continue;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    for (const auto& unknown : wanted)
    {
        std::cerr << "no view named " << unknown << "\n";
        ++failures;
    }
    juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
    home.TearDown();
    return failures == 0 ? 0 : 1;
}
