/*
 * Checks how a whole plug-in state travels between an instance and the byte block a host stores,
 * and how older parameter trees are brought up to date. The helpers wrap XML in the block's
 * framing, unwrap it again, and record what an instance holds before and after a load. The
 * round-trip tests save one instance and load the block into another, while the refusal tests load
 * a bad block and expect an unchanged snapshot. The migration tests mostly run on bare trees, and
 * the last one goes through a real load.
 */
#include "engine/KnobLaws.h"
#include "engine/Reverb.h"
#include "framework/presets/ParameterList.h"
#include "framework/presets/PresetJson.h"
#include "plugin/NoteValues.h"
#include "tests/plugin/PluginInstance.h"
#include "tests/support/BoundedChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace sorvan::test
{
namespace
{
// Frames text as a block: four magic bytes, a four-byte length, the UTF-8 text and one final 0.
// The length leaves out the final 0, so "<a/>" gives 4 + 4 + 4 + 1 = 13 bytes with a length of 4.
// Passing lengthField changes only the stored number and not the bytes that follow, which is how a
// test makes a length that disagrees with its text.
juce::MemoryBlock blockOf(const juce::String& xml, std::optional<juce::int32> lengthField = {})
{
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    const auto text = xml.toRawUTF8();
    // strlen stops at the first 0, so this helper can't carry a 0 inside the text. Tests that need
    // one build the block from raw bytes with an explicit size.
    const auto size = static_cast<juce::int32>(std::strlen(text));
    // The field is little-endian on any machine. A negative length keeps its bit pattern through
    // the cast: -5 is stored as 0xfffffffb.
    const auto length =
        juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(lengthField.value_or(size)));
    block.append(&length, 4);
    block.append(text, static_cast<size_t>(size));
    block.append("", 1);
    return block;
}

juce::MemoryBlock blockOf(const juce::ValueTree& tree)
{
    return blockOf(tree.toXmlString());
}

// Takes the text by position, skipping the 8 header bytes and dropping the final 0, hence the 9.
// It doesn't look at the length field, and the block must hold at least 9 bytes or the size goes
// negative.
juce::String textOf(const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                  static_cast<int>(block.getSize()) - 9);
}

/** Everything a load may change. */
struct Snapshot
{
    // The XML an instance would save, so a difference in the root's properties shows here even
    // when no other field covers it.
    juce::String savedText;
    std::vector<float> values;
    juce::String name;
    bool dirty;
    juce::StringArray locked;
    bool calmHighs;
    // The bypass is read from its own parameter because it isn't part of the live tree; it is only
    // written into the saved text.
    float bypass;
    // The undo history isn't saved, so this is the one field in which a restored instance may
    // rightly differ from its source.
    bool canUndo;

    // Compares member by member, floats exactly. That suits checks that a refused load changed
    // nothing; a restored instance needs the tolerance of expectSameState instead.
    bool operator==(const Snapshot&) const = default;
};

// The braces evaluate their entries from left to right, so the save runs first and the other
// fields are read from the instance as the save left it.
Snapshot snapshotOf(Instance& instance)
{
    Snapshot s{textOf(instance.save()),      {},
               instance.presets.getName(),   instance.presets.dirty.load(),
               instance.presets.lockedIds,   instance.processor.calmHighs.load(),
               instance.bypass().getValue(), instance.undo.manager.canUndo()};
    for (auto* p : instance.processor.getParameters())
        s.values.push_back(p->getValue());
    return s;
}

/** A restored instance matches the saved one: the same saved text, name, flags and locks;
    normalised values agree to rounding, as they travel as plain values. */
void expectSameState(const Snapshot& restored, const Snapshot& expected)
{
    // A failed ASSERT returns from this helper only, which keeps the loop below from indexing past
    // the shorter vector. The calling test carries on.
    ASSERT_EQ(restored.values.size(), expected.values.size());
    for (size_t k = 0; k < restored.values.size(); ++k)
        EXPECT_NEAR(restored.values[k], expected.values[k], 1e-6f) << k;
    EXPECT_EQ(restored.savedText, expected.savedText);
    EXPECT_EQ(restored.name, expected.name);
    EXPECT_EQ(restored.dirty, expected.dirty);
    EXPECT_EQ(restored.locked, expected.locked);
    EXPECT_EQ(restored.calmHighs, expected.calmHighs);
    EXPECT_EQ(restored.bypass, expected.bypass);
    // A load clears the undo history, so callers set expected.canUndo to false before comparing
    // with a source that has undoable steps.
    EXPECT_EQ(restored.canUndo, expected.canUndo);
}

/** An instance far from its defaults, with a name, locks, calm highs off, bypass on, the
    editor's own properties and an undoable step. */
void makeDistinctive(Instance& instance)
{
    // The factory preset has to come first: it sets the name and the values, and the changes after
    // it are what make the preset dirty. Applied later, it would overwrite them.
    instance.presets.applyFactory(instance.presets.findFactory("Pumping Hall"));
    // The bracket makes the four changes below one undoable step, so canUndo is true in the
    // snapshot and a load that cleared the history by mistake would be noticed.
    instance.undo.beginChange();
    instance.set("decay", 11.0f);
    instance.set("eqmidgain", -4.5f);
    instance.set("predelaynote", 9.0f);
    // Presets exclude "freeze" but the host's state carries it, so switching it on checks that a
    // session restores more than a preset does.
    instance.set("freeze", 1.0f);
    instance.undo.endChange();
    auto& state = instance.processor.parameters.state;
    // A lock lives in two places, as a property on the tree that is saved and as IDs in lockedIds
    // that are used at run time. Both are set here by hand and must agree, because a load rebuilds
    // the IDs from the properties.
    state.setProperty(mixLockedId, true, nullptr);
    state.setProperty(duckingLockedId, true, nullptr);
    // StringArray compares in order, so "mix" goes in before the ducking IDs, the order in which a
    // load yields them.
    instance.presets.lockedIds.add("mix");
    for (const auto* id : duckingParamIDs)
        instance.presets.lockedIds.add(id);
    instance.processor.setCalmHighs(false);
    instance.bypass().setValueNotifyingHost(1.0f);
    // These three belong to the editor. They are set as an int, a string and a double, but come
    // back from XML as text, which is why the round-trip test converts them before comparing.
    state.setProperty("tab", 2, nullptr);
    state.setProperty("graphView", "eq", nullptr);
    state.setProperty("uiScale", 1.5, nullptr);
}
} // namespace

TEST(ProcessorState, BlockHoldsMagicLengthXmlAndAZeroByte)
{
    Instance instance;
    instance.presets.setName("My Hall");
    const auto block = instance.save();
    // An ASSERT, because the sizes below are unsigned: a block of fewer than 9 bytes would make
    // getSize() - 9 wrap to a huge number.
    ASSERT_GT(block.getSize(), 9u);

    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    EXPECT_EQ(std::memcmp(bytes, "VC2!", 4), 0);
    // Puts the little-endian length together byte by byte, so the check doesn't depend on the byte
    // order of the machine. The shifts bind tighter than the ors.
    const auto length = static_cast<size_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    // Decodes by the length the block states rather than through textOf, so a wrong length field
    // would spoil the text checked below.
    const auto text =
        juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + 8), static_cast<int>(length));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring(0, 60);
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "SorvanState");
    EXPECT_EQ(xml->getStringAttribute("presetName"), "My Hall");
    EXPECT_TRUE(xml->hasAttribute("presetDirty"));
    EXPECT_TRUE(xml->hasAttribute("bypass"));

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
    {
        // Counts the saved parameters and checks that each ID is one the instance knows. Adding or
        // removing a parameter changes the total of 59 expected below.
        ++params;
        EXPECT_NE(instance.processor.parameters.getParameter(child->getStringAttribute("id")), nullptr);
        EXPECT_TRUE(child->hasAttribute("value"));
    }
    EXPECT_EQ(params, 59) << "the host bypass lies outside the tree";
    // The save adds the bypass to what it writes. Were it put on the live tree, it would linger
    // there as a second copy beside the parameter.
    EXPECT_FALSE(instance.processor.parameters.state.hasProperty("bypass")) << "the live tree is not changed";
}

TEST(ProcessorState, RoundTripsIntoAFreshInstance)
{
    Instance source;
    makeDistinctive(source);
    const auto block = source.save();

    Instance target;
    // Gives the target a history of its own. Without it, canUndo would be false after the load
    // whether or not the load cleared anything.
    target.undo.beginChange();
    target.set("size", 0.1f);
    target.undo.endChange();
    ASSERT_TRUE(target.undo.manager.canUndo());
    target.load(block);

    auto expected = snapshotOf(source);
    expected.canUndo = false; // loading clears the history
    auto restored = snapshotOf(target);
    EXPECT_EQ(restored.name, "Pumping Hall");
    EXPECT_TRUE(restored.dirty);
    // One ID for the mix and 19 for ducking, all rebuilt from the two lock properties.
    EXPECT_EQ(restored.locked.size(), 20);
    expectSameState(restored, expected);
    auto& state = target.processor.parameters.state;
    // Compared as text, since the property was saved from an int and read back from an XML
    // attribute.
    EXPECT_EQ(state["tab"].toString(), "2");
    EXPECT_EQ(state["graphView"].toString(), "eq");
    EXPECT_EQ(static_cast<double>(state["uiScale"]), 1.5);

    // And back: a clean preset, no locks, calm highs on and bypass off are restored too.
    source.presets.applyFactory(source.presets.findFactory("Booth"));
    // The properties and lockedIds are both reset, for the reason they were both set. The target
    // still holds the first state, so this second load must turn true values back to false and not
    // just fill in missing ones.
    source.processor.parameters.state.setProperty(mixLockedId, false, nullptr);
    source.processor.parameters.state.setProperty(duckingLockedId, false, nullptr);
    source.presets.lockedIds.clear();
    source.processor.setCalmHighs(true);
    source.bypass().setValueNotifyingHost(0.0f);
    target.load(source.save());
    expected = snapshotOf(source);
    expected.canUndo = false;
    expectSameState(snapshotOf(target), expected);
    EXPECT_FALSE(target.presets.dirty.load());
    EXPECT_TRUE(target.presets.lockedIds.isEmpty());
}

TEST(ProcessorState, UnacceptableBlocksChangeNothing)
{
    Instance instance;
    makeDistinctive(instance);
    // The instance is far from its defaults, so a load that fell back to defaults on bad input
    // would show up as clearly as one that took part of the block.
    const auto before = snapshotOf(instance);
    const auto good = instance.save();
    const auto goodText = textOf(good);

    auto wrongMagic = good;
    // Only the last of the four magic bytes differs, so the reader has to compare all of them.
    wrongMagic[3] = '?';
    // A complete header with no text after it.
    const juce::MemoryBlock eightBytes(good.getData(), 8);
    // Each block breaks one thing. With length 0 or -5 the whole good text still follows, and the
    // block is refused all the same. In the block cut in half the length runs past the data, which
    // alone is no reason to refuse; the XML that is left lacks its end.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks{
        {"eight bytes", eightBytes},
        {"wrong magic", wrongMagic},
        {"length 0", blockOf(goodText, 0)},
        {"negative length", blockOf(goodText, -5)},
        {"not XML", blockOf("this is not a state")},
        {"another root",
         blockOf("<OtherState presetName=\"x\"><PARAM id=\"decay\" value=\"1\"/></OtherState>")},
        {"cut inside the text", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
        {"only zeros", juce::MemoryBlock(64, true)},
    };
    for (const auto& [what, block] : blocks)
    {
        instance.load(block);
        EXPECT_EQ(snapshotOf(instance), before) << what;
    }
    // No bytes at all, once with a null pointer and once with a valid one, so the size has to be
    // checked before the data is touched.
    instance.load(nullptr, 0);
    instance.load(good.getData(), 0);
    EXPECT_EQ(snapshotOf(instance), before) << "no bytes";
}

TEST(ProcessorState, EveryPrefixIsRejectedUnlessItHoldsTheWholeText)
{
    Instance source;
    makeDistinctive(source);
    const auto block = source.save();
    const auto text = textOf(block);
    // The length field then runs past the data; what is there is read.
    const auto wholeText = static_cast<size_t>(text.lastIndexOf("</SorvanState>") + 14 + 8);

    Instance target;
    // One snapshot serves for all the short prefixes, since none of them may change the target.
    // The sizes only grow, so once the first prefix is accepted the untouched state isn't needed
    // again.
    const auto untouched = snapshotOf(target);
    // The limit wholeText is the index of the closing tag, plus its 14 characters, plus the 8
    // header bytes. A character index works as a byte offset because the saved text is ASCII. What
    // follows the closing tag may be missing without harm.
    for (size_t size = 0; size < block.getSize(); ++size)
    {
        target.load(block.getData(), static_cast<int>(size));
        if (size < wholeText)
            ASSERT_EQ(snapshotOf(target), untouched) << size;
        else
            ASSERT_EQ(snapshotOf(target).savedText, snapshotOf(source).savedText) << size;
    }

    // A fresh instance, so the state loaded by the loop above can't make this check pass.
    Instance huge;
    auto longLength = block;
    const juce::uint32 maxLength = 0x7fffffff;
    // Overwrites the 4 bytes at offset 4, the length field, with the largest positive 32-bit
    // value. Adding the header size to it would overflow an int, so the reader must limit it to
    // the data it has.
    longLength.copyFrom(&maxLength, 4, 4);
    huge.load(longLength);
    EXPECT_EQ(snapshotOf(huge).savedText, snapshotOf(source).savedText);
}

TEST(ProcessorState, DamagedBytesNeverLeaveAParameterOutOfRange)
{
    Instance source;
    makeDistinctive(source);
    const auto good = source.save();

    // A fixed seed makes a failing trial repeatable with the same standard library; the message
    // names both seed and trial.
    const unsigned seed = 20240611;
    std::mt19937 random(seed);
    // One instance takes all 300 blocks in turn, so whatever an accepted damaged state leaves
    // behind is the starting point of the next load.
    Instance target;
    for (int trial = 0; trial < 300; ++trial)
    {
        auto damaged = good;
        std::uniform_int_distribution<size_t> where(0, damaged.getSize() - 1);
        // From 1 to 6 bytes: trial 0 changes one, trial 5 six, and trial 6 starts again at one.
        // The positions cover the header and the final 0 as well as the text, and two hits may
        // fall on the same byte.
        const int hits = 1 + trial % 6;
        for (int k = 0; k < hits; ++k)
            damaged[where(random)] = static_cast<char>(random() & 0xff);
        target.load(damaged);
        for (auto* p : target.processor.getParameters())
        {
            // The range is that of normalised values. A NaN would fail each comparison anyway;
            // isfinite states the rule openly.
            const float v = p->getValue();
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << "seed " << seed << " trial " << trial;
        }
        // Holds whether the block was taken or refused: a damaged root name must not become the
        // type of the live tree.
        EXPECT_EQ(target.processor.parameters.state.getType().toString(), "SorvanState");
    }
}

TEST(ProcessorState, RootMatchedIgnoringCaseIsInstalledAsSorvanState)
{
    Instance instance;
    instance.load(
        blockOf("<sorvanSTATE presetName=\"Lower\"><PARAM id=\"decay\" value=\"9\"/></sorvanSTATE>"));
    EXPECT_EQ(instance.presets.getName(), "Lower");
    EXPECT_NEAR(instance.plain("decay"), 9.0f, 1e-4f);
    EXPECT_EQ(instance.processor.parameters.state.getType().toString(), "SorvanState");
    EXPECT_EQ(instance.presets.currentPreset().getType().toString(), "SorvanState");
    // The match is case-sensitive, so the next save uses the proper spelling whatever the loaded
    // text used.
    EXPECT_TRUE(textOf(instance.save()).contains("<SorvanState "));
}

TEST(ProcessorState, AParameterWithoutAFiniteValueKeepsItsOwn)
{
    // As if the state did not mention it. Such a value once returned the parameter to its
    // default, and the state saved next held the PARAM without any value.
    Instance instance;
    // Values set before the load, to tell a kept value from a default: decay is at 20, while a
    // fresh instance has 3.5.
    const Pairs current{{"decay", 20},     {"size", 0.2},    {"mix", 0.9},
                        {"predelay", 300}, {"density", 0.3}, {"width", 0.6}};
    for (const auto& [id, value] : current)
        instance.set(id, static_cast<float>(value));
    // The cases differ in how they fail. "1e39" is finite as a double but beyond the largest
    // float, about 3.4e38; the long exponent is too large for a double as well; and "width" has no
    // value at all.
    instance.load(blockOf("<SorvanState><PARAM id=\"decay\" value=\"nan\"/><PARAM id=\"size\" value=\"inf\"/>"
                          "<PARAM id=\"mix\" value=\"-inf\"/><PARAM id=\"predelay\" value=\"1e39\"/>"
                          "<PARAM id=\"density\" value=\"1e4009999999\"/><PARAM id=\"width\"/>"
                          "<PARAM id=\"eqtilt\" value=\"2.5\"/></SorvanState>"));
    // Guards the loop below: if the whole state were refused, the six values would be kept too and
    // the test would prove nothing.
    ASSERT_NEAR(instance.plain("eqtilt"), 2.5f, 1e-5f) << "the state loads";
    for (const auto& [id, value] : current)
        EXPECT_NEAR(instance.plain(id), value, 1e-4 * std::abs(value)) << id;

    const auto block = instance.save();
    // Reads the save without an instance, so a PARAM lacking its value is seen before a load could
    // fill it in.
    const auto saved = ProcessorState::read(block.getData(), int(block.getSize()));
    ASSERT_TRUE(saved.isValid());
    for (const auto& child : saved)
        EXPECT_TRUE(child.hasProperty("value")) << child["id"].toString();
    // A fresh instance starts at the defaults, so it reaches these values only if the save really
    // wrote them.
    Instance restored;
    restored.load(block);
    for (const auto& [id, value] : current)
        EXPECT_NEAR(restored.plain(id), value, 1e-4 * std::abs(value)) << id;
}

TEST(ProcessorState, AStateIsTakenOnlyWhenWhatItSavesReadsAgain)
{
    // The loaded tree is saved again as it is, with the PARAM children and values the load
    // adds and the properties the plug-in keeps on it. A state whose save the reader would
    // refuse is refused at once; one at the limit comes back whole.
    enum class Children
    {
        withValues,
        // The load has to add a value to each PARAM.
        withoutValues,
        // The load has to add the PARAM children as well as their values.
        none
    };
    struct Shape
    {
        const char* what;
        bool properties; // the ten the plug-in keeps on its root
        Children params;
        bool attributes; // the rest as unknown attributes of the root, else as unknown elements
    };
    // Attributes in one shape only: the framework's writer and tree take time that grows with
    // the square of one element's attributes.
    const Shape shapes[] = {
        {"unknown attributes and no parameter", true, Children::none, true},
        {"unknown elements beside every parameter", false, Children::withValues, false},
        {"parameters without values", true, Children::withoutValues, false},
    };
    // Supplies the parameter list and must outlive it, since the list holds pointers to this
    // instance's parameters.
    Instance reference;
    const auto parameters = plx::treeParameters(reference.processor.parameters);
    // What the save holds besides the unknown values: the root, ten properties, three values
    // per parameter.
    const int known = 1 + 10 + 3 * static_cast<int>(parameters.size());
    const int unknownAtLimit = plx::maxTextValues - known;
    // savedValues is what the state will count once it is saved, not what the text holds. With 59
    // parameters the first shape's text is 177 values short of it, the second's 10 and the third's
    // 59. The reader therefore has to allow for what the load and the plug-in add.
    const auto stateFor = [&parameters, known](const Shape& shape, int savedValues) {
        juce::MemoryOutputStream text; // a string appended to would be copied whole each time
        text << "<SorvanState";
        if (shape.properties)
            for (const auto* id : {"presetName", "presetDirty", "presetFile", "bypass", "calmHighs",
                                   "mixLocked", "duckingLocked", "tab", "graphView", "uiScale"})
                text << " " << id << "=\"0\"";
        const int unknown = savedValues - known;
        // An unknown attribute and an empty unknown element count as one value each, so either
        // loop adds exactly the same number.
        for (int k = 0; shape.attributes && k < unknown; ++k)
            text << " u" << k << "=\"" << k << "\"";
        text << ">";
        for (int k = 0; !shape.attributes && k < unknown; ++k)
            text << "<u" << k << "/>";
        for (const auto* p : parameters)
            if (shape.params == Children::withValues)
                text << "<PARAM id=\"" << p->paramID << "\" value=\""
                     << p->convertFrom0to1(p->getDefaultValue()) << "\"/>";
            else if (shape.params == Children::withoutValues)
                text << "<PARAM id=\"" << p->paramID << "\"/>";
        text << "</SorvanState>";
        return blockOf(text.toString());
    };

    for (const auto& shape : shapes)
    {
        Instance over;
        makeDistinctive(over);
        const auto before = snapshotOf(over);
        // One value past the limit after saving, although the text itself is still below it.
        over.load(stateFor(shape, plx::maxTextValues + 1));
        EXPECT_EQ(snapshotOf(over), before) << shape.what;

        Instance atLimit;
        atLimit.load(stateFor(shape, plx::maxTextValues));
        auto& state = atLimit.processor.parameters.state;
        // Shows that the load supplied the missing PARAM children: the total is the same whether
        // the text listed them or not.
        ASSERT_EQ(state.getNumChildren(), int(parameters.size()) + (shape.attributes ? 0 : unknownAtLimit))
            << shape.what;
        // The editor's properties join it, as they do once it is opened.
        atLimit.processor.setCalmHighs(false);
        // Where the root already has these properties they are only replaced, so the count stays.
        // In the second shape the root came without them, and they are part of the ten that known
        // allows for. Each shape thus arrives at exactly maxTextValues.
        for (const auto* id : {"mixLocked", "duckingLocked", "tab", "graphView", "uiScale"})
            state.setProperty(id, 1, nullptr);
        const auto block = atLimit.save();
        const auto saved = ProcessorState::read(block.getData(), int(block.getSize()));
        ASSERT_TRUE(saved.isValid()) << shape.what;
        EXPECT_EQ(plx::xmlValueCount(saved), plx::maxTextValues) << shape.what;
        // The rest runs for the first shape only. The loop variable is a reference, so its address
        // equals the start of the array just for that element.
        if (&shape != shapes)
            continue;

        Instance next;
        next.load(block);
        EXPECT_EQ(textOf(next.save()), textOf(block));
        // The count is the reader's: one value more is written, and refused there.
        state.setProperty("one", 1, nullptr);
        // The save itself sets no limit; it is the read below that refuses the block.
        const auto past = atLimit.save();
        EXPECT_FALSE(ProcessorState::read(past.getData(), int(past.getSize())).isValid());
    }
}

TEST(ProcessorState, AStateIsTakenOnlyWhenItsTextAsReadAndAsSavedStaysWithinTheCap)
{
    // The text ends at its first 0; past the cap it is refused before it is decoded. A state
    // whose saved text would pass the cap is refused at once: the framework's writer spells
    // each character outside ASCII as a reference of several bytes.
    const auto filled = [](const juce::String& head, const juce::String& tail, int bytes) {
        // Pads between head and tail so that the whole is exactly the given number of bytes.
        // Characters can stand for bytes because head, tail and padding are ASCII.
        return head + juce::String::repeatedString("a", bytes - head.length() - tail.length()) + tail;
    };
    const juce::String head = "<SorvanState presetName=\"Capped\"><!--", tail = "--></SorvanState>";
    auto zeroPadded = blockOf(head + tail);
    // Growing the block keeps its start and fills the rest with zeros, so a short text is followed
    // by about twice the cap in zeros.
    zeroPadded.setSize(size_t(2 * plx::maxStateBytes), true);
    // The length claims everything after the header, zeros included. The state is still taken,
    // because the cap applies to the text up to its first 0 and not to the stated length.
    const juce::uint32 wholeBlock = juce::ByteOrder::swapIfBigEndian(juce::uint32(zeroPadded.getSize() - 8));
    zeroPadded.copyFrom(&wholeBlock, 4, 4);
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        bool taken;
    };
    // In the last case the name is 200000 characters of 2 bytes each, 400000 bytes as read. Saved,
    // each becomes a reference of 6 bytes, "&#233;", which makes 1200000. The comments in the
    // first two cases don't grow that way, as they aren't kept in the tree.
    const Case cases[] = {
        {"a comment up to the cap", blockOf(filled(head, tail, plx::maxStateBytes)), true},
        {"one byte more", blockOf(filled(head, tail, plx::maxStateBytes + 1)), false},
        {"a short text and zeros past the cap", zeroPadded, true},
        {"a name saved three times as long",
         blockOf("<SorvanState presetName=\"" +
                 juce::String::repeatedString(juce::String::charToString(0xe9), 200000) + "\"/>"),
         false},
    };
    for (const auto& c : cases)
    {
        Instance instance;
        makeDistinctive(instance);
        const auto before = snapshotOf(instance);
        instance.load(c.block);
        EXPECT_EQ(instance.presets.getName() == "Capped", c.taken) << c.what;
        // The name check above can't tell for the last case, whose name isn't "Capped" even if it
        // were taken. This comparison is what shows the refusal.
        if (!c.taken)
            EXPECT_EQ(snapshotOf(instance), before) << c.what;
        // Taken or refused, the instance must still be able to write a state that the reader
        // accepts.
        const auto saved = instance.save();
        EXPECT_TRUE(ProcessorState::read(saved.getData(), int(saved.getSize())).isValid()) << c.what;
    }
}

TEST(ProcessorState, AnInstructionInsideAnElementIsRead)
{
    // Well-formed XML on which the framework's reader looped for ever; the load runs in a
    // child process that is stopped after a few seconds of processor time, so a hang fails
    // the test.
    Instance instance;
    instance.presets.setName("Kept");
    // The first text has a foreign root, so it must be parsed to the end and then refused, leaving
    // the name at "Kept". The second is a proper state and sets the name.
    const std::pair<const char*, const char*> cases[] = {
        {"<a><?x?>y</a>", "Kept"}, {"<SorvanState presetName=\"Read\"><?x?>y</SorvanState>", "Read"}};
    for (const auto& [text, name] : cases)
    {
        const auto block = blockOf(text);
        const auto outcome = runInChild(
            [&] {
                // The name is compared inside the child, since what the load changes there doesn't
                // reach this process. For the same reason the second case starts from "Kept"
                // again.
                instance.load(block);
                return instance.presets.getName() == name;
            },
            5);
        // Checked apart from ok, so that a failure tells a load that hung from one that ended with
        // the wrong name.
        EXPECT_TRUE(outcome.finished) << text;
        EXPECT_TRUE(outcome.ok) << text;
    }
}

TEST(ProcessorState, TheTextIsDecodedAsPresetFilesAreUpToItsFirstZero)
{
    // A malformed sequence sent the framework's parser stepping past the text's end; decoded,
    // it reaches the parser as U+FFFD. A length may count the final 0, and the text ends at
    // the first 0 whatever the length says.
    const juce::String replaced = juce::String::charToString(0xfffd);
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
        juce::String name;
    };
    // Takes the byte count and the length field separately and adds no final 0, so a test can
    // place a 0 or a malformed byte anywhere, the very end of the block included.
    const auto raw = [](const char* bytes, size_t size, juce::int32 length) {
        juce::MemoryBlock block("VC2!", 4);
        const auto field = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(length));
        block.append(&field, 4);
        block.append(bytes, size);
        return block;
    };
    // The literal is split because a hex escape takes in as many hex digits as follow, and "B" is
    // one. The byte 0xc3 announces a second byte but a quote follows; only the lead byte is
    // replaced, so the quote still closes the attribute.
    const char malformed[] = "<SorvanState presetName=\"A\xff"
                             "B\xc3\"/>";
    const char zeroInside[] = "<SorvanState presetName=\"Z\"/>\0<Other presetName=\"Y\"/>";
    // strlen ends at the 0 inside, so this is 29 characters of text plus that one 0, 30 in all,
    // and the second element is left out.
    const auto withFinalZero = static_cast<juce::int32>(std::strlen(zeroInside) + 1);
    // sizeof counts a literal's own final 0. The first case subtracts it, so its block ends with
    // the text; the last case keeps it, with the 0 and the second element before it.
    const Case cases[] = {
        {"malformed bytes", raw(malformed, sizeof(malformed) - 1, int(sizeof(malformed) - 1)),
         "A" + replaced + "B" + replaced},
        {"length counting the final 0", raw(zeroInside, size_t(withFinalZero), withFinalZero), "Z"},
        {"a 0 inside", raw(zeroInside, sizeof(zeroInside), int(sizeof(zeroInside))), "Z"},
    };
    for (const auto& c : cases)
    {
        Instance instance;
        instance.load(c.block);
        EXPECT_EQ(instance.presets.getName(), c.name) << c.what;
    }
    // A lead byte that claims the bytes after it, the text's end among them (the 13-byte
    // state of the first case), or a sequence cut off by the end of the block.
    for (const char* bytes : {"<a\xff>", "<a\xf0", "<SorvanState/\xe2\x82"})
    {
        // Neither the length nor the block includes a 0, so nothing after the last byte stops a
        // decoder that steps too far.
        const auto length = static_cast<juce::int32>(std::strlen(bytes));
        const auto block = raw(bytes, size_t(length), length);
        EXPECT_FALSE(ProcessorState::read(block.getData(), int(block.getSize())).isValid()) << bytes;
    }
}

TEST(ProcessorState, ANameSavedWithACharacterNoTextCanHoldLoadsAgain)
{
    // An earlier version saved a name from outside holding a lone surrogate or a code point
    // past U+10FFFF as a reference XML has no place for, and the session reopened at the
    // defaults. Each such reference reads as one U+FFFD.
    const auto c = [](juce::juce_wchar code) { return juce::String::charToString(code); };
    const juce::String replaced = c(0xfffd);
    Instance source;
    makeDistinctive(source);
    source.presets.setName("Hall");
    const juce::String saved = textOf(source.save());
    // If the attribute were spelled otherwise, the replace below would find nothing and the test
    // would load an ordinary name.
    ASSERT_TRUE(saved.contains("presetName=\"Hall\""));
    // The references are U+D800, U+DC00 and U+110000. The first two would form a pair in UTF-16,
    // but as references they are taken one by one, so three replacement characters are expected
    // and not two.
    const auto block =
        blockOf(saved.replace("presetName=\"Hall\"", "presetName=\"Hall &#55296;&#56320;&#1114112;\""));

    Instance target;
    target.load(block);
    // Gives the source the name the target should have read, so the two can be compared in full,
    // saved text included.
    source.presets.setName("Hall " + replaced + replaced + replaced);
    // A name set from outside binds at the next look, which a restore takes at once.
    source.presets.getLoadedFile();
    auto expected = snapshotOf(source);
    expected.canUndo = false;
    expectSameState(snapshotOf(target), expected);

    Instance written;
    // The edges of the ranges: the first and the last surrogate are replaced, while U+10FFFF, the
    // last valid code point, is kept.
    written.load(blockOf("<SorvanState presetName=\"&#55296;&#xDFFF;&#x10FFFF;\"/>"));
    EXPECT_EQ(written.presets.getName(), replaced + replaced + c(0x10ffff));
}

TEST(ProcessorState, ValuesAndSwitchesAreReadOnceAsNumbers)
{
    // The framework reads text values again wherever they are used, and its reading of a
    // number overflows on a long exponent: the tree it is handed holds numbers.
    const auto block =
        blockOf("<SorvanState presetDirty=\"-2147483648\" mixLocked=\"yes\" calmHighs=\" 0\" "
                "presetName=\"1e4009999999\"><PARAM id=\"decay\" value=\"1e4009999999\"/>"
                "<PARAM id=\"mix\" value=\"0.25\"/><PARAM id=\"size\" value=\" 4e-1\"/></SorvanState>");
    // Reads the tree alone first, to check the types it holds before an instance makes use of
    // them.
    const auto tree = ProcessorState::read(block.getData(), int(block.getSize()));
    ASSERT_TRUE(tree.isValid());
    EXPECT_FALSE(tree.getChild(0).hasProperty("value")) << "infinity counts as absent";
    EXPECT_TRUE(tree.getChild(1)["value"].isDouble());
    EXPECT_TRUE(tree.getChild(2)["value"].isDouble());
    // The three spellings are resolved while reading: the large negative number and "yes" become
    // true, and " 0" becomes false despite its leading space. The instance below confirms each.
    for (const auto* id : {"presetDirty", "mixLocked", "calmHighs"})
        EXPECT_TRUE(tree[id].isBool()) << id;
    EXPECT_EQ(tree["presetName"].toString(), "1e4009999999") << "text stays text";

    Instance instance;
    // The state's decay counts as absent, so this value must survive the load.
    instance.set("decay", 11.0f);
    instance.load(block);
    EXPECT_NEAR(instance.plain("decay"), 11.0f, 1e-4f);
    EXPECT_NEAR(instance.plain("mix"), 0.25f, 1e-6f);
    // Leading space and exponent are both accepted: " 4e-1" reads as 0.4.
    EXPECT_NEAR(instance.plain("size"), 0.4f, 1e-6f);
    EXPECT_TRUE(instance.presets.dirty.load());
    EXPECT_TRUE(instance.presets.lockedIds.contains("mix"));
    EXPECT_FALSE(instance.processor.calmHighs.load());
}

TEST(ProcessorState, MissingPropertiesTakeTheirDefaults)
{
    Instance instance;
    makeDistinctive(instance);
    instance.bypass().setValueNotifyingHost(1.0f);
    // Properties and parameters are treated differently when absent. Name, dirty flag, calm highs
    // and locks go to their defaults, while the bypass and the parameters stay where they were.
    instance.load(blockOf("<SorvanState><PARAM id=\"decay\" value=\"2\"/></SorvanState>"));
    EXPECT_EQ(instance.presets.getName(), "Init");
    EXPECT_FALSE(instance.presets.dirty.load());
    EXPECT_TRUE(instance.processor.calmHighs.load());
    EXPECT_TRUE(instance.presets.lockedIds.isEmpty());
    EXPECT_EQ(instance.bypass().getValue(), 1.0f) << "bypass keeps its value when the state has none";
    EXPECT_NEAR(instance.plain("eqmidgain"), -4.5f, 1e-4f) << "a parameter the state lacks keeps its value";

    // A bypass that is present is applied, even in a state without any PARAM.
    instance.load(blockOf("<SorvanState bypass=\"0\"/>"));
    EXPECT_EQ(instance.bypass().getValue(), 0.0f);
}

// A state from a build that saves a property this one doesn't know (as the record of the
// preset's file, "presetFile", is to builds before it) loads as if the property weren't
// there, and the property stays on the tree to be saved again.
TEST(ProcessorState, APropertyThisBuildDoesNotKnowIsKeptUnread)
{
    Instance source;
    makeDistinctive(source);
    const auto xml = juce::parseXML(textOf(source.save()));
    ASSERT_NE(xml, nullptr);
    // Added after the save, as the source itself has no such property. The value has the form of a
    // preset's file record but must be carried along without being read.
    xml->setAttribute("laterBuildsRecord", "0123456789abcdef:Pumping Hall");
    const auto withProperty = blockOf(xml->toString());

    Instance target;
    target.load(withProperty);
    auto expected = snapshotOf(source);
    expected.canUndo = false;
    auto restored = snapshotOf(target);
    EXPECT_TRUE(restored.savedText.contains("laterBuildsRecord=\"0123456789abcdef:Pumping Hall\""));
    // Cuts the attribute out together with the space before it, so that the remaining text can be
    // compared exactly with the source's.
    restored.savedText =
        restored.savedText.replace(" laterBuildsRecord=\"0123456789abcdef:Pumping Hall\"", "");
    expectSameState(restored, expected);
}

TEST(StateMigration, ACurrentTreePassesUnchanged)
{
    Instance instance;
    makeDistinctive(instance);
    const auto current = instance.processor.parameters.copyState();
    // A deep copy is needed, since a plain assignment of a ValueTree shares its data: the
    // migration would then change both and the comparison would hold regardless.
    auto migrated = current.createCopy();
    migrateState(migrated);
    EXPECT_TRUE(migrated.isEquivalentTo(current)) << migrated.toXmlString();
}

TEST(StateMigration, OlderTreesGetCurrentValues)
{
    struct Case
    {
        const char* what;
        // Only the IDs named here are in the tree, so a case also shows what the migration does
        // when the others are missing.
        Pairs saved;
        // Early levels follow 20 * log10(2 * cearly), held between -24 and 12 dB: 0.5 gives 0 dB,
        // 4 would give about 18 and stops at 12, and 0 ends at -24. Where an old ID and its
        // successor are both saved, the successor's value wins, as with mod at 0.1 beside
        // modulation at 0.9.
        Pairs expected;
        // Old IDs that must no longer be in the tree after the migration.
        std::vector<const char*> gone;
    };
    // Computed by the engine because a fixed voicing had a space of its own, which now has to be
    // folded into the size.
    const float darkSize = Reverb::sizeForLegacy(0.8f, legacySpaceOf(DarkHall));
    // clang-format off
    const std::vector<Case> cases{
        {"missing current IDs", {{"decay", 2}},
         {{"lowcuton", 1}, {"eqlowon", 1}, {"eqmidon", 1}, {"eqhighon", 1}, {"highcuton", 1}, {"lows", 1},
          {"lowxover", 250}, {"duckon", 0}, {"ducking", 0.5}, {"chorusrate", 0.43}}, {}},
        {"chorus rate from the mod rate", {{"modrate", 0.9}}, {{"chorusrate", 0.9}}, {}},
        {"no ducking", {{"ducking", 0}}, {{"duckon", 0}, {"ducking", 0.5}}, {}},
        {"ducking", {{"ducking", 0.3}}, {{"duckon", 1}, {"ducking", 0.3}}, {}},
        {"space type halfway", {{"spacetype", 0.5}}, {{"distance", 0.5}}, {"spacetype"}},
        {"space type far", {{"spacetype", 1.5}}, {{"distance", 1.0}}, {"spacetype"}},
        {"space type close", {{"spacetype", 1}}, {{"distance", 0.0}}, {"spacetype"}},
        {"distance kept", {{"spacetype", 2}, {"distance", 0.2}}, {{"distance", 0.2}}, {"spacetype"}},
        {"custom type", {{"type", 4}, {"size", 0.4}}, {{"size", 0.4}}, {"type", "cspace", "ctone", "cearly"}},
        {"dark voicing",
         {{"type", 1}, {"size", 0.8}, {"decay", 4}, {"highs", 0.3}, {"lowcut", 100}, {"highcut", 10000},
          {"cchorus", 0.9}, {"modulation", 0.5}},
         {{"chorus", CustomShape::like(DarkHall).chorus}, {"cearlydb", -7.9588}, {"size", darkSize},
          {"highs", 0.3 * 0.4305}, {"lowcut", 100}, {"highcut", 4500}, {"highxover", 2090.5},
          {"mod", modKnobFromSquareLaw(0.5f)}},
         {"type", "cchorus", "cspace", "ctone", "cearly", "modulation"}},
        {"square-law chorus", {{"cchorus", 0.6}}, {{"chorus", chorusKnobFromSquareLaw(0.6f)}}, {"cchorus"}},
        {"mod kept", {{"modulation", 0.9}, {"mod", 0.1}}, {{"mod", 0.1}}, {"modulation"}},
        {"early off", {{"cearly", 0}}, {{"cearlydb", -24}}, {"cearly"}},
        {"early 0 dB", {{"cearly", 0.5}}, {{"cearlydb", 0}}, {"cearly"}},
        {"early above the top", {{"cearly", 4}}, {{"cearlydb", 12}}, {"cearly"}},
        {"old controls dropped", {{"cbloom", 1}, {"cdiffusion", 1}, {"smooth", 1}, {"smoothfocus", 1}}, {},
         {"cbloom", "cdiffusion", "smooth", "smoothfocus"}},
        {"old space", {{"cspace", 0.5}, {"size", 0.8}}, {{"size", 0.6742}}, {"cspace"}},
        {"bright tone", {{"ctone", 1}, {"highs", 0.3}, {"lowcut", 100}},
         {{"highs", 0.3 * 2.1577}, {"lowcut", 350}, {"highxover", 4171.2}, {"highcut", 12000}}, {"ctone"}},
        {"damping beside highs", {{"damping", 0.5}, {"highs", 0.4}}, {{"damping", 0.5}, {"highs", 0.4}}, {}},
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto tree = treeOf(c.saved);
        migrateState(tree);
        SavedParams result(tree);
        for (const auto& [id, value] : c.expected)
        {
            // Checked first, since value() would otherwise return its fallback of -1 and hide that
            // the ID is missing.
            ASSERT_TRUE(result.has(id)) << c.what << " " << id;
            // The tolerance has a fixed and a relative part, so one formula suits small and large
            // values: 0.0006 at 0.5, about 4.5 at 4500.
            EXPECT_NEAR(result.value(id, -1.0f), value, 1e-4 + 1e-3 * std::abs(value)) << c.what << " " << id;
        }
        for (const auto* id : c.gone)
            EXPECT_FALSE(result.has(id)) << c.what << " " << id;

        // Migrating again changes nothing.
        const auto once = tree.createCopy();
        // A migrated state is saved and migrated again on its next load, so a second pass must
        // leave it alone. A saved ducking of 0 becomes duckon 0 with ducking 0.5; judging by the
        // amount alone, a second pass would switch ducking on.
        migrateState(tree);
        EXPECT_TRUE(tree.isEquivalentTo(once)) << c.what;
    }
}

TEST(StateMigration, OldDampingBecomesHighs)
{
    // Migrates a tree with damping but no highs. With highs present the damping would be left as
    // it is, as the last case of the table above shows.
    auto highsFor = [](double damping) {
        auto tree = treeOf({{"damping", damping}, {"decay", 3}});
        migrateState(tree);
        SavedParams result(tree);
        EXPECT_FALSE(result.has("damping"));
        return result.value("highs", -1.0f);
    };
    const float light = highsFor(0.2), heavy = highsFor(0.8);
    // Together with the two checks below this keeps both results within 0.02 and 1: the lower
    // bound is tested on the smaller value and the upper one on the larger. The fallback of -1
    // would fail here.
    EXPECT_GE(heavy, 0.02f);
    EXPECT_LE(light, 1.0f);
    EXPECT_LT(heavy, light) << "more damping shortens the highs";
}

TEST(StateMigration, AnOldStateLoadsMigrated)
{
    Instance instance;
    // Goes through the whole path of block, reader, migration and parameters, so it also shows
    // that the migrated values reach the parameters and not just the tree.
    instance.load(
        blockOf(treeOf({{"decay", 4}, {"type", 2}, {"modulation", 0.5}, {"ducking", 0}, {"spacetype", 1}})));
    const auto shape = CustomShape::like(BrightHall);
    EXPECT_NEAR(instance.plain("decay"), 4.0f, 1e-4f);
    EXPECT_NEAR(instance.plain("chorus"), shape.chorus, 1e-5f);
    // The old early level is a factor where 0.5 means 0 dB, hence the doubling before the
    // logarithm.
    EXPECT_NEAR(instance.plain("cearlydb"), 20.0f * std::log10(2.0f * shape.early), 1e-3f);
    EXPECT_NEAR(instance.plain("lowcut"), 350.0f, 0.5f) << "the bright tone raises the low cut";
    EXPECT_NEAR(instance.plain("mod"), modKnobFromSquareLaw(0.5f), 1e-5f);
    // A saved ducking of 0 turns the switch off and puts the amount at 0.5, so switching it on
    // later has an audible effect.
    EXPECT_EQ(instance.plain("duckon"), 0.0f);
    EXPECT_NEAR(instance.plain("ducking"), 0.5f, 1e-6f);
    EXPECT_EQ(instance.plain("distance"), 0.0f);
    EXPECT_NEAR(instance.plain("lows"), 1.0f, 1e-5f);
    EXPECT_NEAR(instance.plain("lowxover"), 250.0f, 0.01f);
}
} // namespace sorvan::test
