/*
 * Gives interface tests a real window, a hand-run message loop and settings kept apart from the
 * user's own. OnDesktop turns each gesture into mouse events for the window's peer, then delivers
 * the posted messages, so their effects are in place when the call returns. The scoped classes
 * save an environment variable or a file when built and put it back when destroyed, so overlapping
 * ones must unwind in reverse order. RepaintWatch and GestureCounter hook into components and
 * parameters and unhook in their destructors.
 */
#include "tests/support/ui/UiTestSupport.h"

#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"

#include <cstdlib>
#include <typeinfo>

namespace juce
{
// Declared by hand because JUCE defines it internally and its public headers leave it out.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace sorvan::uitest
{
// Defined beside the Xlib code, which can't share a file with JUCE's headers, so only plain types
// cross over. The buffer must hold width * height pixels.
bool grabScreen(int x, int y, int width, int height, unsigned int* argb);

juce::Image grabFromScreen(juce::Component& onDesktop)
{
    // Component bounds are in logical units while the display is read in device pixels: a 720 by
    // 530 window at scale 2 needs 1440 by 1060.
    const auto area = onDesktop.getScreenBounds() * onDesktop.getDesktopScaleFactor();
    if (area.isEmpty())
        return {};
    std::vector<unsigned int> pixels(static_cast<size_t>(area.getWidth() * area.getHeight()));
    if (!grabScreen(area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels.data()))
        return {};
    juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
    // Pixels lie row by row: in a 720 wide grab, x 5 on row 2 is entry 2 * 720 + 5 = 1445.
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt(x, y, juce::Colour(pixels[static_cast<size_t>(y * area.getWidth() + x)]));
    return image;
}

void deliverPostedMessages()
{
    // The loop's own wake-up message may sit behind the posted ones; a bounded count keeps
    // a message that posts itself again from spinning forever.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// A negative time counts as zero; cast to unsigned as it stands, -1 would become a wait of weeks.
void pumpMessages(int milliseconds)
{
    // Modal loops are off in this product, so the loop is run here by hand: timers and the
    // window system post their messages to the same queue.
    const auto end =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(milliseconds, 0));
    // The body runs before the clock is looked at, so even zero milliseconds serves the queue
    // once. The sleep is taken only when the queue was empty.
    do
    {
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounter() < end);
    deliverPostedMessages();
}

bool pumpUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * seconds;
    // The condition is tested before any pumping and again before the deadline, so one that
    // already holds returns at once and one met during the last slice still counts.
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        pumpMessages(5);
    }
    return true;
}

juce::Image paintToImage(juce::Component& component, float scale)
{
    const auto w = juce::roundToInt(static_cast<float>(component.getWidth()) * scale);
    const auto h = juce::roundToInt(static_cast<float>(component.getHeight()) * scale);
    // Tiny scales could round a side down to 0, so each side is at least 1 pixel. The image starts
    // cleared because a component need not paint all of its area.
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    // The flag ignores the component's own alpha, so a dimmed root is still drawn at full
    // strength.
    component.paintEntireComponent(g, true);
    return image;
}

OnDesktop::OnDesktop(juce::Component& c) : component(c)
{
    component.setVisible(true);
    component.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    pumpMessages(20);
}

OnDesktop::~OnDesktop()
{
    // The mouse has to leave while the window still has a peer to take the event; after removal
    // there is nothing to send it to.
    leave();
    component.removeFromDesktop();
    pumpMessages();
}

void OnDesktop::send(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods)
{
    auto* peer = component.getPeer();
    jassert(peer != nullptr);
    // The peer takes positions with the desktop scale still in them: at scale 1.5, (100, 40) in
    // the component is sent as (150, 60).
    const auto inPeer = component.getLocalPoint(&target, point) * component.getDesktopScaleFactor();
    // Event times advance by a fixed 20 ms instead of following the clock, so a slow machine can't
    // pull two clicks apart. A click sends four events, which puts two clicks in a row 80 ms
    // apart.
    time += 20;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
    deliverPostedMessages();
}

void OnDesktop::move(juce::Component& target, juce::Point<float> point)
{
    send(target, point, {});
}

void OnDesktop::press(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods)
{
    // Hovering first lets the target get its mouse-enter before the button goes down.
    send(target, point, {});
    send(target, point, mods.withFlags(juce::ModifierKeys::leftButtonModifier));
}

void OnDesktop::dragTo(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods)
{
    // Counts as a drag only after press(), since it merely repeats the held button at a new place.
    send(target, point, mods.withFlags(juce::ModifierKeys::leftButtonModifier));
}

void OnDesktop::release(juce::Component& target, juce::Point<float> point)
{
    // A real mouse moves to where it lets go before the button comes up.
    send(target, point, juce::ModifierKeys().withFlags(juce::ModifierKeys::leftButtonModifier));
    send(target, point, {});
}

void OnDesktop::click(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods)
{
    press(target, point, mods);
    release(target, point);
}

void OnDesktop::wheel(juce::Component& target, juce::Point<float> point, float deltaY, float deltaX)
{
    // JUCE gives a wheel turn to the component under the mouse, so the pointer is brought there
    // first.
    send(target, point, {});
    const auto inPeer = component.getLocalPoint(&target, point) * component.getDesktopScaleFactor();
    time += 20;
    component.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, inPeer, time,
                                          {deltaX, deltaY, false, false, false});
    deliverPostedMessages();
}

void OnDesktop::leave()
{
    if (component.getPeer() != nullptr)
        send(component, {-1000.0f, -1000.0f}, {});
}

namespace
{
/** The variable's value, or none when it is not set. */
std::optional<std::string> environmentValue(const char* name)
{
    // Copied at once, because a later setenv may overwrite the text that getenv points to.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// A variable that was not set is removed again, not left behind as an empty one.
void restoreEnvironment(const char* name, const std::optional<std::string>& value)
{
    if (value.has_value())
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}
} // namespace

ScopedSettingsRoot::ScopedSettingsRoot()
    : folder(juce::File::createTempFile("settings-root")),
      previousConfigHome(environmentValue("XDG_CONFIG_HOME")),
      previousDataHome(environmentValue("XDG_DATA_HOME"))
{
    // createTempFile only picks an unused name; the folder itself is made here.
    folder.createDirectory();
    setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_DATA_HOME", folder.getChildFile("data").getFullPathName().toRawUTF8(), 1);
}

ScopedSettingsRoot::~ScopedSettingsRoot()
{
    restoreEnvironment("XDG_CONFIG_HOME", previousConfigHome);
    restoreEnvironment("XDG_DATA_HOME", previousDataHome);
    // By the names on disk: a test may leave names the framework's own listing can't take.
    plx::deleteTree(folder);
}

// The folder stays on disk afterwards; removing it is left to the caller.
ScopedHome::ScopedHome(const juce::File& folder) : previous(environmentValue("HOME"))
{
    folder.createDirectory();
    setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

ScopedHome::~ScopedHome()
{
    restoreEnvironment("HOME", previous);
}

SettingsFileAtItsCap::SettingsFileAtItsCap(const juce::String& product)
    : file(plx::PresetManager::appDataFolder(product).getChildFile(product + ".settings"))
{
    // Stays without a value when there was no file to read, which tells the destructor to delete
    // the file instead of restoring it.
    juce::MemoryBlock held;
    if (file.existsAsFile() && file.loadFileAsData(held))
        before = held;
    auto root = juce::parseXML(file);
    if (root == nullptr || !root->hasTagName("PROPERTIES"))
        root = std::make_unique<juce::XmlElement>("PROPERTIES");
    auto* filler = root->createNewChildElement("VALUE");
    filler->setAttribute("name", "filler");
    // The empty attribute is added before measuring, so its tag and quotes are already counted and
    // each "x" then adds one byte. With 1000 bytes measured, the filler gets maxPresetBytes - 1016
    // characters.
    filler->setAttribute("val", juce::String());
    // Sized so that the file, as the product writes it, ends 16 bytes short of the limit.
    const auto room = plx::maxPresetBytes - 16 - plx::textFileSize(root->toString());
    filler->setAttribute("val", juce::String::repeatedString("x", int(room)));
    file.getParentDirectory().createDirectory();
    if (plx::writeTextFile(file, root->toString()))
        file.loadFileAsData(full);
}

SettingsFileAtItsCap::~SettingsFileAtItsCap()
{
    if (before.has_value())
        file.replaceWithData(before->getData(), before->getSize());
    else
        file.deleteFile();
}

juce::File ScopedSettingsRoot::presets() const
{
    return folder.getChildFile("Quenlid/Sorvan/Presets");
}

juce::File ScopedSettingsRoot::trash() const
{
    // "data" must match the name the constructor puts in XDG_DATA_HOME.
    return folder.getChildFile("data/Trash");
}

// JUCE tells a component's cached image about each invalidation, which makes it a place to listen
// for repaints.
class RepaintWatch::Counter : public juce::CachedComponentImage
{
public:
    Counter(RepaintWatch& w, juce::Component& c) : watch(w), component(c) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        watch.repainted.push_back(&component);
        // True lets the repaint travel on to the parent, so a visible child's repaint is recorded
        // for the child and then for its watched ancestors.
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

private:
    RepaintWatch& watch;
    juce::Component& component;
};

RepaintWatch::RepaintWatch(juce::Component& root)
{
    std::vector<juce::Component*> pending{&root};
    while (!pending.empty())
    {
        auto* c = pending.back();
        pending.pop_back();
        watched.emplace_back(c);
        for (auto* child : c->getChildren())
            pending.push_back(child);
    }
    // Each component owns its counter, and the counter refers back to this watch.
    for (auto& c : watched)
        c->setCachedComponentImage(new Counter(*this, *c));
    reset(); // installing an image repaints
}

// The counters must go before the watch they refer to. Components deleted in the meantime have
// turned null and are skipped.
RepaintWatch::~RepaintWatch()
{
    for (auto& c : watched)
        if (c != nullptr)
            c->setCachedComponentImage(nullptr);
}

juce::StringArray RepaintWatch::names() const
{
    juce::StringArray result;
    // These are plain pointers, so the recorded components must still exist when the names are
    // asked for.
    for (auto* c : repainted)
        result.add(juce::String(typeid(*c).name()) + " " + c->getName());
    return result;
}

GestureCounter::GestureCounter(juce::AudioProcessor& p) : processor(p)
{
    for (auto* param : processor.getParameters())
        param->addListener(this);
}

GestureCounter::~GestureCounter()
{
    for (auto* param : processor.getParameters())
        param->removeListener(this);
}

void GestureCounter::parameterGestureChanged(int index, bool starting)
{
    if (starting)
    {
        ++begins;
        begun.push_back(index);
    }
    else
        ++ends;
}
} // namespace sorvan::uitest
