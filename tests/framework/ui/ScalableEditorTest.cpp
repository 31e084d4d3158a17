#include "framework/ui/ScalableEditor.h"
#include "framework/ui/Palette.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>

namespace
{
using sorvan::uitest::BareProcessor;
using sorvan::uitest::pumpMessages;

// The product's values: 100 % is 1.25, steps from 60 to 160 %.
class ProductLikeEditor : public plx::ScalableEditor
{
public:
    ProductLikeEditor(juce::AudioProcessor& p, juce::ValueTree state,
                      juce::PropertiesFile* settings = nullptr)
        : ScalableEditor(p, std::move(state))
    {
        baseScale = 1.25f;
        scalePercents = {60, 80, 100, 120, 140, 160};
        if (settings != nullptr)
            settingsProvider = [settings]() -> juce::PropertiesFile& { return *settings; };
        restoreSize();
        attachOpenGLContext();
    }

    void layoutContent() override { ++layouts; }
    int layouts = 0;
};

class TemporarySettings
{
public:
    TemporarySettings()
        : file(juce::File::createTempFile(".settings")), settings(file, juce::PropertiesFile::Options())
    {
    }
    // The properties file saves what it still holds when it goes, after this body has run:
    // saved first, it has nothing left to write and the file stays deleted.
    ~TemporarySettings()
    {
        settings.saveIfNeeded();
        file.deleteFile();
    }

    juce::File file;
    juce::PropertiesFile settings;
};

struct ScalableEditorTest : ::testing::Test
{
    BareProcessor processor;
    juce::ValueTree state{"SorvanState"};
};

TEST_F(ScalableEditorTest, SizeStepsRoundHalfToEven)
{
    ProductLikeEditor editor(processor, state);
    struct Step
    {
        int percent, width, height;
    };
    // 530 × 0.75 = 397.5 → 398, 530 × 1.25 = 662.5 → 662, 530 × 1.75 = 927.5 → 928.
    for (const auto step : {Step{60, 540, 398}, Step{80, 720, 530}, Step{100, 900, 662}, Step{120, 1080, 795},
                            Step{140, 1260, 928}, Step{160, 1440, 1060}})
    {
        editor.setScale(editor.scaleForPercent(step.percent));
        EXPECT_EQ(editor.getWidth(), step.width) << step.percent << " %";
        EXPECT_EQ(editor.getHeight(), step.height) << step.percent << " %";
        EXPECT_FLOAT_EQ(editor.getScale(), static_cast<float>(step.width) / 720.0f);
        EXPECT_DOUBLE_EQ(static_cast<double>(state["uiScale"]), static_cast<double>(editor.getScale()));
        EXPECT_EQ(editor.content.getBounds(), juce::Rectangle<int>(0, 0, 720, 530));
        EXPECT_TRUE(editor.content.getTransform() == juce::AffineTransform::scale(editor.getScale()));
    }
    // Scale changes only transform the content: it was laid out once.
    EXPECT_EQ(editor.layouts, 1);
}

TEST_F(ScalableEditorTest, SetScaleClampsToTheSupportedRange)
{
    ProductLikeEditor editor(processor, state);
    for (const auto [asked, width] :
         {std::pair{0.1f, 540}, std::pair{0.75f, 540}, std::pair{2.0f, 1440}, std::pair{9.0f, 1440}})
    {
        editor.setScale(asked);
        EXPECT_EQ(editor.getWidth(), width) << asked;
    }
}

TEST_F(ScalableEditorTest, ZeroWidthReportsScaleOne)
{
    ProductLikeEditor editor(processor, state);
    editor.setSize(0, 0);
    EXPECT_FLOAT_EQ(editor.getScale(), 1.0f);
}

// The instance's own scale wins over the saved default, which wins over the base scale;
// both are clamped, never rejected.
TEST_F(ScalableEditorTest, RestoreTakesInstanceThenSavedDefaultThenBase)
{
    struct Case
    {
        const char* name;
        std::optional<juce::var> instance, savedDefault;
        bool withSettings;
        int width, height;
        double storedAfter;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, true, 900, 662, 1.25},
        {"no settings at all", std::nullopt, std::nullopt, false, 900, 662, 1.25},
        {"saved default", std::nullopt, 1.5, true, 1080, 795, 1.5},
        {"saved default too small", std::nullopt, 0.5, true, 540, 398, 0.75},
        {"saved default too large", std::nullopt, 5.0, true, 1440, 1060, 2.0},
        {"instance over default", 1.0, 1.5, true, 720, 530, 1.0},
        {"instance too large", 3.0, std::nullopt, true, 1440, 1060, 2.0},
        {"instance too small", 0.2, 1.5, true, 540, 398, 0.75},
        // What is no number counts as absent: it would pass the clamp and size nothing.
        {"instance not a number", std::numeric_limits<double>::quiet_NaN(), 1.5, true, 1080, 795, 1.5},
        {"instance infinite", -std::numeric_limits<double>::infinity(), std::nullopt, true, 900, 662, 1.25},
        {"saved default not a number", std::nullopt, std::numeric_limits<double>::quiet_NaN(), true, 900, 662,
         1.25},
        {"both not a number", std::numeric_limits<double>::quiet_NaN(),
         std::numeric_limits<double>::infinity(), true, 900, 662, 1.25},
        // Text, as a hand-edited file or state holds it; an exponent too long for the
        // framework's reader stands for infinity.
        {"instance as text", juce::var("1.5"), std::nullopt, true, 1080, 795, 1.5},
        {"instance beyond any number", juce::var("1e4009999999"), 1.5, true, 1080, 795, 1.5},
        {"saved default beyond any number", std::nullopt, juce::var("1e4009999999"), true, 900, 662, 1.25},
        {"saved default beyond nothing", std::nullopt, juce::var("-1e-4009999999"), true, 540, 398, 0.75},
    };
    for (const auto& c : cases)
    {
        TemporarySettings settings;
        juce::ValueTree tree("SorvanState");
        if (c.instance)
            tree.setProperty("uiScale", *c.instance, nullptr);
        if (c.savedDefault)
            settings.settings.setValue("defaultUiScale", *c.savedDefault);

        ProductLikeEditor editor(processor, tree, c.withSettings ? &settings.settings : nullptr);
        EXPECT_EQ(editor.getWidth(), c.width) << c.name;
        EXPECT_EQ(editor.getHeight(), c.height) << c.name;
        EXPECT_NEAR(static_cast<double>(tree["uiScale"]), c.storedAfter, 1e-6) << c.name;
        EXPECT_TRUE(editor.isResizable()) << c.name;
    }
}

TEST_F(ScalableEditorTest, HostResizesKeepTheAspectRatioAndLimits)
{
    ProductLikeEditor editor(processor, state);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 540);
    EXPECT_EQ(constrainer->getMinimumHeight(), 398);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1440);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1060);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 720.0 / 530.0);
}

// Stands in for the display the window sits on, for the scope of a test.
class ReplacedScreen
{
public:
    explicit ReplacedScreen(juce::Rectangle<int> userArea)
    {
        plx::ScreenArea::setProvider([userArea](auto) { return userArea; });
    }
    ~ReplacedScreen() { plx::ScreenArea::setProvider({}); }
};

TEST_F(ScalableEditorTest, FitsOncePerEditorToTheUserArea)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> userArea;
        double restored;
        int width, height;
    };
    const Case cases[] = {
        // 1060 + 40 > 1000: the largest smaller step that fits is 140 % (928 + 40 ≤ 1000).
        {"1000 px high", {0, 0, 1920, 1000}, 2.0, 1260, 928},
        {"1000 px high, between steps", {0, 0, 1920, 1000}, 1.9, 1260, 928},
        {"1000 px high at 140 %", {0, 0, 1920, 1000}, 1.75, 1260, 928},
        {"900 px high", {0, 0, 1920, 900}, 1.75, 1080, 795},
        {"nothing fits", {0, 0, 500, 400}, 1.75, 540, 398},
        {"already fits", {0, 0, 1920, 1080}, 1.75, 1260, 928},
        {"too narrow", {0, 0, 1000, 2000}, 1.5, 900, 662},
        {"no display known", {}, 2.0, 1440, 1060},
    };
    for (const auto& c : cases)
    {
        ReplacedScreen screen(c.userArea);
        juce::ValueTree tree("SorvanState");
        tree.setProperty("uiScale", c.restored, nullptr);
        ProductLikeEditor editor(processor, tree);
        {
            sorvan::uitest::OnDesktop window(editor);
            pumpMessages(20);
            EXPECT_TRUE(editor.fittedOnce) << c.name;
            EXPECT_EQ(editor.getWidth(), c.width) << c.name;
            EXPECT_EQ(editor.getHeight(), c.height) << c.name;
            EXPECT_NEAR(static_cast<double>(tree["uiScale"]), c.width / 720.0, 1e-6) << c.name;

            // Once per editor: shown again, even on a smaller display, it keeps its size.
            ReplacedScreen smaller({0, 0, 600, 450});
            editor.setVisible(false);
            editor.setVisible(true);
            pumpMessages(20);
            EXPECT_EQ(editor.getWidth(), c.width) << c.name;
        }
    }
}

TEST_F(ScalableEditorTest, FitPostedForADeletedEditorDoesNothing)
{
    ReplacedScreen screen({0, 0, 500, 400});
    auto editor = std::make_unique<ProductLikeEditor>(processor, state);
    editor->addToDesktop(0);
    editor->setVisible(true);
    EXPECT_TRUE(editor->fittedOnce);
    editor.reset();
    pumpMessages(20);
}

// Tells when it is deleted, so tests can see which overlays the slot let go. The last
// freed overlay's memory goes to the next one made, so a new overlay can be made to take
// a closed one's address.
struct Overlay : juce::Component
{
    explicit Overlay(int& deletions) : deleted(deletions) {}
    ~Overlay() override { ++deleted; }
    int& deleted;

    static void* operator new(size_t size)
    {
        if (spare != nullptr && size == spareSize)
            return std::exchange(spare, nullptr);
        return ::operator new(size);
    }
    static void operator delete(void* p, size_t size)
    {
        releaseSpare();
        spare = p;
        spareSize = size;
    }
    static void releaseSpare() { ::operator delete(std::exchange(spare, nullptr)); }

    static inline void* spare = nullptr;
    static inline size_t spareSize = 0;
};

TEST_F(ScalableEditorTest, ModalCoversTheContentAboveTheDimmer)
{
    ProductLikeEditor editor(processor, state);
    int deletions = 0;
    auto overlay = std::make_unique<Overlay>(deletions);
    auto* a = overlay.get();
    editor.showModal(std::move(overlay));
    EXPECT_EQ(a->getParentComponent(), &editor.content);
    EXPECT_EQ(a->getBounds(), juce::Rectangle<int>(0, 0, 720, 530));
    EXPECT_TRUE(a->isVisible());

    editor.dimmer.setVisible(true);
    editor.setScale(1.5f);
    EXPECT_EQ(editor.content.getIndexOfChildComponent(a), editor.content.getNumChildComponents() - 1);
    EXPECT_EQ(editor.content.getIndexOfChildComponent(&editor.dimmer),
              editor.content.getNumChildComponents() - 2);

    // Replacing deletes the old overlay at once.
    int others = 0;
    editor.showModal(std::make_unique<Overlay>(others));
    EXPECT_EQ(deletions, 1);

    editor.closeModal();
    EXPECT_FALSE(editor.modal->isVisible());
    EXPECT_NE(editor.modal, nullptr);
    pumpMessages();
    EXPECT_EQ(editor.modal, nullptr);
    EXPECT_EQ(others, 1);

    editor.closeModal();
    pumpMessages();
    Overlay::releaseSpare();
}

// An overlay's button that closes it and opens another, twice in one turn of the message
// loop: the posted deletes must not take the overlay that is open when they run, even one
// that took a closed overlay's address.
TEST_F(ScalableEditorTest, PostedCloseNeverDeletesALaterOverlay)
{
    ProductLikeEditor editor(processor, state);
    int deletedA = 0, deletedB = 0, deletedC = 0;
    auto a = std::make_unique<Overlay>(deletedA);
    const void* aAddress = a.get();
    editor.showModal(std::move(a));
    editor.closeModal();
    editor.showModal(std::make_unique<Overlay>(deletedB));
    EXPECT_EQ(deletedA, 1);
    editor.closeModal();
    auto c = std::make_unique<Overlay>(deletedC);
    auto* cAddress = c.get();
    EXPECT_EQ(static_cast<const void*>(cAddress), aAddress);
    editor.showModal(std::move(c));
    EXPECT_EQ(deletedB, 1);

    pumpMessages();
    EXPECT_EQ(deletedA, 1);
    EXPECT_EQ(deletedB, 1);
    EXPECT_EQ(deletedC, 0);
    ASSERT_EQ(editor.modal.get(), cAddress);
    EXPECT_TRUE(cAddress->isVisible());

    editor.closeModal();
    pumpMessages();
    EXPECT_EQ(deletedC, 1);
    EXPECT_EQ(editor.modal, nullptr);
    Overlay::releaseSpare();
}

TEST_F(ScalableEditorTest, PostedCloseForADeletedEditorDoesNothing)
{
    int deletions = 0;
    {
        ProductLikeEditor editor(processor, state);
        editor.showModal(std::make_unique<Overlay>(deletions));
        editor.closeModal();
    }
    EXPECT_EQ(deletions, 1);
    pumpMessages();
    EXPECT_EQ(deletions, 1);
    Overlay::releaseSpare();
}

// The header installs its pair first; the product installs its own after it and passes on
// every drop it does not take.
struct DropChain
{
    explicit DropChain(plx::ScalableEditor& editor)
    {
        editor.setFileDrop(
            {[](const juce::StringArray& paths) {
                 for (const auto& p : paths)
                     if (!p.endsWithIgnoreCase(".sorvan"))
                         return juce::String();
                 return juce::String("Import presets\nThey go into the selected folder");
             },
             [this](const juce::StringArray& paths) { headerTook.add(paths.joinIntoString(",")); }});
        const auto header = editor.fileDrop;
        const auto isAudio = [](const juce::StringArray& paths) {
            for (const auto& p : paths)
                if (p.endsWithIgnoreCase(".wav"))
                    return true;
            return false;
        };
        editor.setFileDrop({[header, isAudio](const juce::StringArray& paths) {
                                if (isAudio(paths))
                                    return juce::String("Drop to match a reverb with this file");
                                return header.describe ? header.describe(paths) : juce::String();
                            },
                            [this, header, isAudio](const juce::StringArray& paths) {
                                if (isAudio(paths))
                                    productTook.add(paths.joinIntoString(","));
                                else if (header.handle)
                                    header.handle(paths);
                            }});
    }

    juce::StringArray headerTook, productTook;
};

TEST_F(ScalableEditorTest, DropsPassAlongTheChainOfHandlers)
{
    struct Case
    {
        juce::StringArray paths;
        juce::String hint;
        bool header, product;
    };
    const Case cases[] = {
        {{"/a/dry.WAV"}, "Drop to match a reverb with this file", false, true},
        {{"/a/dry.wav", "/a/Hall.sorvan"}, "Drop to match a reverb with this file", false, true},
        {{"/a/Hall.sorvan"}, "Import presets\nThey go into the selected folder", true, false},
        // Not described, so never dropped by a host; handed over all the same, the product
        // passes it on.
        {{"/a/notes.txt"}, "", true, false},
    };
    for (const auto& c : cases)
    {
        ProductLikeEditor editor(processor, state);
        DropChain chain(editor);
        const auto name = c.paths.joinIntoString(",");

        EXPECT_EQ(editor.isInterestedInFileDrag(c.paths), c.hint.isNotEmpty()) << name;
        editor.fileDragEnter(c.paths, 10, 10);
        EXPECT_EQ(editor.dropOverlay.text, c.hint) << name;
        EXPECT_EQ(editor.dropOverlay.isVisible(), c.hint.isNotEmpty()) << name;
        EXPECT_EQ(editor.dropOverlay.getBounds(), juce::Rectangle<int>(0, 0, 720, 530));

        editor.filesDropped(c.paths, 10, 10);
        EXPECT_FALSE(editor.dropOverlay.isVisible()) << name;
        EXPECT_TRUE(editor.dropOverlay.text.isEmpty()) << name;
        EXPECT_EQ(chain.headerTook.size(), c.header ? 1 : 0) << name;
        EXPECT_EQ(chain.productTook.size(), c.product ? 1 : 0) << name;
    }
}

TEST_F(ScalableEditorTest, DragExitHidesTheHintAndEmptyHooksRefuse)
{
    ProductLikeEditor editor(processor, state);
    const juce::StringArray paths{"/a/Hall.sorvan"};
    EXPECT_FALSE(editor.isInterestedInFileDrag(paths));
    editor.fileDragEnter(paths, 0, 0);
    EXPECT_FALSE(editor.dropOverlay.isVisible());
    editor.filesDropped(paths, 0, 0);

    editor.setFileDrop({[](const juce::StringArray&) { return juce::String("Import"); }, {}});
    editor.fileDragEnter(paths, 0, 0);
    EXPECT_TRUE(editor.dropOverlay.isVisible());
    editor.fileDragExit(paths);
    EXPECT_FALSE(editor.dropOverlay.isVisible());
    editor.filesDropped(paths, 0, 0);
}

// Everything over the product's children lets clicks through.
TEST_F(ScalableEditorTest, DimmerAndDropHintLetClicksThrough)
{
    ProductLikeEditor editor(processor, state);
    for (auto* layer :
         {static_cast<juce::Component*>(&editor.dimmer), static_cast<juce::Component*>(&editor.dropOverlay)})
    {
        bool self = true, children = true;
        layer->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self);
        EXPECT_FALSE(children);
        EXPECT_EQ(layer->getParentComponent(), &editor.content);
    }
}
} // namespace

namespace
{
// Rows inside the drop hint's box holding pixels of a text colour, as bands of consecutive
// rows, from row `from` on.
std::vector<juce::Range<int>> textBands(const juce::Image& image, juce::Colour colour, int from = 70)
{
    std::vector<juce::Range<int>> bands;
    for (int y = from; y < image.getHeight() - 70; ++y)
    {
        bool hit = false;
        for (int x = 100; x < image.getWidth() - 100 && !hit; ++x)
        {
            const auto p = image.getPixelAt(x, y);
            hit =
                std::abs(p.getRed() - colour.getRed()) < 12 && std::abs(p.getBlue() - colour.getBlue()) < 12;
        }
        if (!hit)
            continue;
        if (!bands.empty() && bands.back().getEnd() == y)
            bands.back().setEnd(y + 1);
        else
            bands.push_back({y, y + 1});
    }
    return bands;
}

// The text before the first newline is the headline; the rest goes below it on up to two
// lines, and the headline moves up to make room.
TEST(DropOverlay, HeadlineAboveTheRest)
{
    plx::ScalableEditor::DropOverlay hint;
    hint.setSize(720, 530);
    hint.text = "Import presets";
    const auto alone = textBands(sorvan::uitest::paintToImage(hint), plx::Colours::text);
    hint.text = "Import presets\nFirst line\nSecond line";
    const auto image = sorvan::uitest::paintToImage(hint);
    const auto headline = textBands(image, plx::Colours::text);
    ASSERT_FALSE(headline.empty());
    // Below the headline, whose anti-aliased edges pass through the dim colour.
    const auto rest = textBands(image, plx::Colours::textDim, headline.back().getEnd());

    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(headline.size(), 1u);
    EXPECT_NEAR(headline[0].getStart(), alone[0].getStart() - 18, 1);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_LE(rest[1].getEnd(), 82 + (410 - 40) / 2 + 40);
}
} // namespace
