/*
 * Checks a newly built processor against tables of expected values: the parameters a host is
 * shown, the host number of each ID, the index order of the raw value pointers, the custom range
 * laws and the note tables. hostParameters is the shared yardstick of the layout, numbering and
 * note tests, so a changed range, default, name or item order has to be matched there. No audio is
 * run and nothing is prepared, so the expectations concern only what construction sets up and how
 * ranges convert values.
 */
#include "plugin/NoteValues.h"
#include "tests/plugin/LayoutTable.h"
#include "tests/plugin/ProcessorHelpers.h"

#include <cmath>
#include <set>

namespace sorvan::test
{
namespace
{
// The tolerance grows with the value but never drops below 1e-5: an expected 20000 allows 0.2,
// while 0.5 still allows 1e-5.
float relativeTolerance(float expected)
{
    return 1e-5f * std::max(1.0f, std::abs(expected));
}
} // namespace

TEST(ParameterLayout, HostSeesTheLayoutInOrderThenBypass)
{
    SorvanAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Fatal on mismatch, because the loop indexes params by table row. The sizes include the
    // bypass, which is the last row.
    ASSERT_EQ(params.size(), static_cast<int>(hostParameters.size()));

    for (std::size_t i = 0; i < hostParameters.size(); ++i)
    {
        const auto& row = hostParameters[i];
        SCOPED_TRACE(row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[static_cast<int>(i)]);
        // Stops the test here, since the checks below dereference p.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), row.id);
        EXPECT_EQ(p->getName(100), row.name);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_EQ(p->getLabel(), "");

        const auto& range = p->getNormalisableRange();
        EXPECT_NEAR(range.start, row.start, relativeTolerance(row.start));
        EXPECT_NEAR(range.end, row.end, relativeTolerance(row.end));
        // Only float rows carry their own step; switches and choices move in whole numbers.
        EXPECT_FLOAT_EQ(range.interval, row.kind == Kind::Float ? row.step : 1.0f);
        // The default is kept normalised, so it is converted back through the range before it is
        // compared with the table's plain value.
        EXPECT_NEAR(p->convertFrom0to1(p->getDefaultValue()), row.defaultValue,
                    relativeTolerance(row.defaultValue));
        EXPECT_EQ(p->getCurrentValueAsText(), row.defaultText);

        switch (row.kind)
        {
        case Kind::Float:
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(p), nullptr);
            if (row.law == Law::Centred)
            {
                // The skew that puts the centre at normalised 0.5, where a range maps x to start +
                // (end - start) * x^(1/skew). With 0 to 10 centred on 1, log(0.5) / log(0.1) is
                // about 0.301, and 0.5^(1/0.301) gives 0.1 of the span, which is 1.
                const float skew =
                    std::log(0.5f) / std::log((row.centre - row.start) / (row.end - row.start));
                EXPECT_NEAR(range.skew, skew, 1e-5f);
                EXPECT_FALSE(range.symmetricSkew);
                EXPECT_NEAR(range.convertFrom0to1(0.5f), row.centre, relativeTolerance(row.centre));
            }
            else if (row.law == Law::Linear)
            {
                EXPECT_FLOAT_EQ(range.skew, 1.0f);
                EXPECT_NEAR(range.convertFrom0to1(0.25f), row.start + 0.25f * (row.end - row.start), 1e-5f);
            }
            break;
        case Kind::Switch:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr);
            break;
        case Kind::Choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p);
            ASSERT_NE(choice, nullptr);
            // The order of the items matters as much as their text, because the stored value is an
            // index into them.
            EXPECT_EQ(choice->choices.joinIntoString("|"), row.items);
            break;
        }
        }
    }
    // This holds for a processor built without a wrapper type; one built for LV2 names no bypass
    // parameter.
    EXPECT_EQ(processor.getBypassParameter(), params.getLast());
    EXPECT_EQ(processor.parameters.getParameter("bypass"), nullptr) << "bypass stays outside the tree";
}

TEST(ParameterLayout, HostNumbersAreTheHashedIDsAndDistinct)
{
    // The VST3 wrapper numbers parameters with the ID's String::hashCode with the top bit
    // cleared; that must be the product's own 31-bit hash for every parameter.
    std::set<std::uint32_t> numbers;
    for (const auto& row : hostParameters)
    {
        // The mask drops the sign bit of the signed 32-bit hash, leaving 0 to 0x7fffffff.
        const auto wrapperNumber = static_cast<std::uint32_t>(juce::String(row.id).hashCode()) & 0x7fffffffu;
        EXPECT_EQ(wrapperNumber, hostNumber(row.id)) << row.id;
        numbers.insert(hostNumber(row.id));
    }
    // A set keeps one copy of equal numbers, so two colliding IDs would make it smaller than the
    // table.
    EXPECT_EQ(numbers.size(), hostParameters.size());
    // Worked by hand with hash = hash * 31 + character: 100, 3201, 99330, 3079327, 95459258.
    EXPECT_EQ(hostNumber("decay"), 95459258u);
    EXPECT_EQ(hostNumber("duckswellnote"), 1613930138u); // wraps past 32 bits
}

TEST(ParameterLayout, RawValuesFollowTheIndexOrder)
{
    SorvanAudioProcessor processor;
    for (int i = 0; i < ParamIndex::count; ++i)
    {
        const auto id = paramIndexIDs[static_cast<std::size_t>(i)];
        ASSERT_NE(processor.paramValues[static_cast<std::size_t>(i)], nullptr) << id;
        // Compares addresses, not values, so two swapped entries are caught even when their
        // parameters hold equal values.
        EXPECT_EQ(processor.paramValues[static_cast<std::size_t>(i)],
                  processor.parameters.getRawParameterValue(id));
    }
    EXPECT_EQ(std::set<std::string>(paramIndexIDs.begin(), paramIndexIDs.end()).size(), 59u);

    // A choice's plain value is its item index.
    EXPECT_EQ(processor.paramValues[ParamIndex::predelayNote]->load(), 4.0f);
    EXPECT_EQ(processor.paramValues[ParamIndex::duckEvery]->load(), 5.0f);
}

TEST(ParameterLayout, CustomLaws)
{
    SorvanAudioProcessor processor;
    struct Case
    {
        const char* id;
        float normalised;
        float plain;
    };
    // The low cut is geometric: halfway is 20 * sqrt(1000) = 632.4555. Bass mono is off below
    // 0.06, then geometric from 60 to 300 over the remaining 0.94: 0.53 is halfway there, so 60 *
    // sqrt(5) = 134.164.
    const Case cases[] = {
        {"lowcut", 0.0f, 20.0f},       {"lowcut", 0.5f, 632.4555f}, {"lowcut", 1.0f, 20000.0f},
        {"bassmono", 0.0f, 0.0f},      {"bassmono", 0.0599f, 0.0f}, {"bassmono", 0.06f, 60.0f},
        {"bassmono", 0.53f, 134.164f}, {"bassmono", 1.0f, 300.0f},
    };
    for (const auto& c : cases)
    {
        auto& p = parameter(processor, c.id);
        EXPECT_NEAR(p.convertFrom0to1(c.normalised), c.plain, 1e-3f) << c.id << " at " << c.normalised;
        // Zero is left out of the way back: everything below 0.06 converts to 0, so 0 has no
        // single normalised value to return to.
        if (c.plain > 0.0f)
            EXPECT_NEAR(p.convertTo0to1(c.plain), c.normalised, 1e-5f) << c.id << " " << c.plain;
    }

    // Stored values are made legal: no bass mono between 0 and 60 Hz, none above 300.
    const std::pair<float, float> bassMono[] = {{20.0f, 0.0f},  {29.9f, 0.0f},    {30.0f, 60.0f},
                                                {45.0f, 60.0f}, {150.0f, 150.0f}, {400.0f, 300.0f}};
    // The gap is split at 30: 29.9 falls to off, while 30 itself goes up to 60.
    for (const auto& [in, out] : bassMono)
        EXPECT_NEAR(legalised(processor, "bassmono", in), out, 1e-3f) << in;
    // A value below the range is clamped to its lower end; the two after it snap to the nearest
    // step.
    EXPECT_NEAR(legalised(processor, "highcut", 5.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(legalised(processor, "eqlowgain", 3.04f), 3.0f, 1e-5f);
    EXPECT_NEAR(legalised(processor, "duckthresh", -17.8f), -18.0f, 1e-5f);
}

TEST(ParameterLayout, NoteTables)
{
    EXPECT_EQ(SorvanAudioProcessor::noteNames().joinIntoString("|"), notes);
    EXPECT_DOUBLE_EQ(NoteValues::noteValues[1].beats, 1.0 / 12.0);
    EXPECT_DOUBLE_EQ(NoteValues::swellNoteValues[12].beats, 8.0);
    EXPECT_DOUBLE_EQ(NoteValues::everyNoteValues[8].beats, 4.0);
    // Strictly rising lengths also rule out duplicates. The loop starts at 1 because each entry is
    // compared with the one before it.
    for (std::size_t i = 1; i < NoteValues::noteValues.size(); ++i)
        EXPECT_LT(NoteValues::noteValues[i - 1].beats, NoteValues::noteValues[i].beats);

    std::set<std::string> ids;
    for (const auto& row : hostParameters)
        ids.insert(row.id);
    // Each ducking ID must be a real host parameter, and rfind with position 0 matches only at the
    // start, making it a prefix test.
    for (const auto* id : duckingParamIDs)
        EXPECT_TRUE(ids.count(id) == 1 && std::string(id).rfind("duck", 0) == 0) << id;
    EXPECT_EQ(std::set<std::string>(duckingParamIDs.begin(), duckingParamIDs.end()).size(), 19u);
}
} // namespace sorvan::test
