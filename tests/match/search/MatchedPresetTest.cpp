/*
 * Checks the table that maps named preset values to Params and the JSON text written from it. Rows
 * are looked up by key, then driven through their get and set against a Params built in each test:
 * first the order of the keys, then rows that carry a number unchanged, then rows that convert,
 * clamp or ignore it. The last test formats a whole Params through matchedPresetText and checks
 * its layout. The tests share no mutable state and can run in any order.
 */
#include "match/search/MatchedPreset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace sorvan::match
{
namespace
{
// Returns a reference into the container that fields() hands out, so it relies on that container
// outliving the call. An unknown key records a failure and falls back to the first row, which
// keeps the reference valid but needs a table that is not empty.
const Field& row(const char* key)
{
    for (const Field& f : fields())
        if (std::strcmp(f.key, key) == 0)
            return f;
    ADD_FAILURE() << "no row " << key;
    return fields().front();
}

TEST(MatchedPreset, FortyRowsInPresetOrder)
{
    const char* keys[] = {"decay",        "size",       "density",   "predelay",  "predelaysync", "highs",
                          "highxover",    "lows",       "lowxover",  "lowcut",    "lowcutslope",  "highcut",
                          "highcutslope", "eqlowfreq",  "eqlowgain", "eqmidfreq", "eqmidgain",    "eqmidq",
                          "eqhighfreq",   "eqhighgain", "eqtilt",    "lowcuton",  "eqlowon",      "eqmidon",
                          "eqhighon",     "highcuton",  "mod",       "modrate",   "chorusrate",   "width",
                          "bassmono",     "tame",       "distance",  "softstart", "cattack",      "cearlydb",
                          "chorus",       "duckon",     "freeze",    "mix"};
    // Fatal on a mismatch, because the loop below indexes the table by the length of keys.
    ASSERT_EQ(fields().size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_STREQ(fields()[i].key, keys[i]) << i;
}

TEST(MatchedPreset, CopyRowsRoundTripToSinglePrecision)
{
    const char* copies[] = {"decay",     "size",      "density",    "predelay",   "highs",      "highxover",
                            "lows",      "lowxover",  "lowcut",     "highcut",    "eqlowfreq",  "eqlowgain",
                            "eqmidfreq", "eqmidgain", "eqmidq",     "eqhighfreq", "eqhighgain", "eqtilt",
                            "mod",       "modrate",   "chorusrate", "width",      "tame",       "distance",
                            "softstart", "chorus",    "mix"};
    // Has more digits than a float holds, so the exact comparison below passes only if the value
    // is narrowed to float once and neither scaled nor clamped.
    const double value = 0.123456789012345;
    for (const char* key : copies)
    {
        Params p;
        row(key).set(p, value);
        EXPECT_EQ(row(key).get(p), double(float(value))) << key;
    }
}

TEST(MatchedPreset, ConvertingRowsReadAsListed)
{
    // Some rows read the same whatever the field holds: freeze is set here yet reads 0, and
    // eqlowon reads 1 with its gain at 0. For highcutslope the vintage flag wins, giving 2
    // although highCut24 is 0.
    Params p;
    p.early = 0.5f;
    p.attackSeconds = 0.25f;
    p.lowCut24 = 1.0f;
    p.highCut24 = 0.0f;
    p.highCutVintage = 1.0f;
    p.lowCutOn = 0.0f;
    p.bassMonoHz = 90.0f;
    p.freeze = true;
    p.eqLowDb = 0.0f;
    const struct
    {
        const char* key;
        double expected;
    } reads[] = {{"cearlydb", 0.0}, {"cattack", 250.0}, {"lowcutslope", 1.0},  {"highcutslope", 2.0},
                 {"lowcuton", 0.0}, {"highcuton", 1.0}, {"eqlowon", 1.0},      {"eqmidon", 1.0},
                 {"eqhighon", 1.0}, {"bassmono", 90.0}, {"predelaysync", 0.0}, {"duckon", 0.0},
                 {"freeze", 0.0}};
    for (const auto& r : reads)
        EXPECT_NEAR(row(r.key).get(p), r.expected, 1e-9) << r.key;

    // The level is 20 log10(2 * early), held to -24..12 dB: 0.25 gives 20 log10(0.5) = -6.02, 2.5
    // would give 13.98 and is cut to 12, and zero or a negative value reads as -24 instead of
    // minus infinity.
    const struct
    {
        float early;
        double db;
    } earlyReads[] = {{0.0f, -24.0}, {-1.0f, -24.0}, {2.5f, 12.0}, {0.25f, -6.0206}};
    for (const auto& e : earlyReads)
    {
        Params q;
        q.early = e.early;
        EXPECT_NEAR(row("cearlydb").get(q), e.db, 1e-4) << e.early;
    }
    Params slopes;
    slopes.highCut24 = 1.0f;
    EXPECT_EQ(row("highcutslope").get(slopes), 1.0);
}

TEST(MatchedPreset, ConvertingRowsWriteAsListed)
{
    // At -24 dB early becomes exactly 0, while -23.99 still converts to 0.5 * 10^(-23.99 / 20) =
    // 0.0316. Fractional switch values go to the nearer position, and bassmono below 60 turns to
    // 0. Switching an EQ band off zeroes its gain; switching it on leaves the gain as it was.
    const struct
    {
        const char* key;
        double value;
        float Params::*field;
        float expected;
    } writes[] = {
        {"cearlydb", -24.0, &Params::early, 0.0f},
        {"cearlydb", -23.99, &Params::early, 0.0315842f},
        {"cearlydb", 20.0, &Params::early, 1.9905359f},
        {"cearlydb", 12.0, &Params::early, 1.9905359f},
        {"cattack", 250.0, &Params::attackSeconds, 0.25f},
        {"bassmono", 59.9, &Params::bassMonoHz, 0.0f},
        {"bassmono", 60.0, &Params::bassMonoHz, 60.0f},
        {"highcutslope", 2.0, &Params::highCutVintage, 1.0f},
        {"highcutslope", 2.0, &Params::highCut24, 1.0f},
        {"highcutslope", 1.0, &Params::highCut24, 1.0f},
        {"highcutslope", 1.0, &Params::highCutVintage, 0.0f},
        {"highcutslope", 0.4, &Params::highCut24, 0.0f},
        {"lowcutslope", 0.7, &Params::lowCut24, 1.0f},
        {"lowcuton", 0.2, &Params::lowCutOn, 0.0f},
        {"eqlowon", 0.0, &Params::eqLowDb, 0.0f},
        {"eqlowon", 1.0, &Params::eqLowDb, 4.5f},
        {"eqmidon", 0.0, &Params::eqMidDb, 0.0f},
        {"eqhighon", 0.0, &Params::eqHighDb, 0.0f},
    };
    for (const auto& w : writes)
    {
        Params p;
        p.eqLowDb = 4.5f;
        p.eqMidDb = -3.0f;
        p.eqHighDb = 2.0f;
        // Both flags start set, so a row expected to write 0 has to clear its flag.
        p.highCut24 = p.highCutVintage = 1.0f;
        row(w.key).set(p, w.value);
        EXPECT_NEAR(p.*w.field, w.expected, 1e-6f) << w.key << " = " << w.value;
    }

    Params p;
    const Params before = p;
    for (const char* key : {"predelaysync", "duckon", "freeze"})
        row(key).set(p, 1.0);
    // Compares the bytes of the whole struct, so a write by these rows to any field would show.
    EXPECT_EQ(std::memcmp(&p, &before, sizeof(Params)), 0);
}

TEST(MatchedPreset, TheTextHasTheFixedLayoutAndPlainNumbers)
{
    Params p;
    p.decay = 2.5f;
    p.size = 1.0e-7f;
    p.predelayMs = 12345678.0f;
    p.mix = 1.0f;
    const std::string text = matchedPresetText(p);
    const std::string head =
        "{\n  \"plugin\": \"Sorvan\",\n  \"name\": \"Matched reverb\",\n  \"version\": 2,\n"
        "  \"parameters\": {\n    \"decay\": 2.5,\n";
    const std::string tail = ",\n    \"mix\": 1\n  }\n}\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("\n    \"size\": 1e-07,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    \"predelay\": 1.23457e+07,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    \"predelaysync\": 0,\n"), std::string::npos) << text;
    // One line for each of the 40 rows, five up to the opening of the parameters and two closing
    // braces.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 40 + 7);

    // A value that is not a number is left out; the rest stays valid JSON.
    p.decay = std::nanf("");
    // Mix is the last row and decay the first, so dropping both tests the commas at either end:
    // size must follow the brace directly, and freeze must end without a comma.
    p.mix = std::numeric_limits<float>::infinity();
    const std::string holed = matchedPresetText(p);
    EXPECT_EQ(holed.find("decay"), std::string::npos);
    EXPECT_EQ(holed.find("nan"), std::string::npos);
    EXPECT_EQ(holed.find("inf"), std::string::npos);
    EXPECT_NE(holed.find("\"parameters\": {\n    \"size\""), std::string::npos) << holed;
    EXPECT_NE(holed.find("\"freeze\": 0\n  }\n}\n"), std::string::npos) << holed;
}
} // namespace
} // namespace sorvan::match
