#include "framework/ui/ScalableEditor.h"
#include "tests/plugin/TemporaryHome.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

// Interface tests run on the main thread as the message thread, under a virtual display,
// with the embedded fonts as the default look and no OpenGL context on editors, so that
// components paint into images the tests can read.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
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
