#include "framework/ui/ScalableEditor.h"
#include "tests/plugin/TemporaryHome.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/look/Fonts.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

// Interface tests run on the main thread as the message thread, under a virtual display,
// with the embedded fonts as the default look and no OpenGL context on editors, so that
// components paint into images the tests can read.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    // The virtual display's software GL driver is unloaded before the leak check runs, and the
    // blocks it still holds would then be reported as ours; kept loaded, they stay reachable.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
#endif
    testing::AddGlobalTestEnvironment(new sorvan::test::TemporaryHome);
    sorvan::uitest::prepareVirtualDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    plx::ScalableEditor::setOpenGLEnabled(false);
    int result = 0;
    {
        // The product's embedded faces as the default look, as an open editor installs them.
        studio::Fonts::Shared fonts;
        result = RUN_ALL_TESTS();
    }
    return result;
}
