/*
 * Checks how pixel filters read their settings from a Python dictionary. There are two dialects:
 * keys on the top level, or keys inside a "PARAMETERS" dictionary, and each reader looks in one
 * place only. Values are written as script text, evaluated, and passed to the readers together
 * with a default that must come back when the value is missing or of the wrong type. The
 * interpreter lock has to be held throughout, and no reader may leave an exception set.
 */
#include "Ky3PureAbstractPixelFilter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <optional>

#include "FilterTestSupport.h"

namespace {

using filtertest::eval;
using filtertest::Ref;

// One script value read by every reader, on the top level and inside
// "PARAMETERS". nullopt: the reader gives its default.
struct ReaderRow {
    // Pasted into a dictionary expression and evaluated, so math.nan and byte strings can be
    // written directly.
    const char* value;
    std::optional<float> number;
    std::optional<bool> flag;
    std::optional<std::string> text;
};

TEST(Ky3PureAbstractPixelFilterTest, ReadersFollowTheTypeRulesAndLeaveNoErrorSet)
{
    // Numbers too large are clamped, whole ones to the range of long and fractions to that of
    // float, while NaN and infinity give the default. A fraction is no flag. Of the texts, exactly
    // FALSE is false, so even '0' is true. The lone surrogate cannot be encoded as UTF-8 and gives
    // the default.
    const ReaderRow rows[] = {
        {"2", 2.0f, true, std::nullopt},
        {"0", 0.0f, false, std::nullopt},
        {"True", 1.0f, true, std::nullopt},
        {"False", 0.0f, false, std::nullopt},
        {"-7", -7.0f, true, std::nullopt},
        {"10**30", float(LONG_MAX), true, std::nullopt},
        {"-10**30", float(LONG_MIN), true, std::nullopt},
        {"2.5", 2.5f, std::nullopt, std::nullopt},
        {"0.0", 0.0f, std::nullopt, std::nullopt},
        {"math.nan", std::nullopt, std::nullopt, std::nullopt},
        {"math.inf", std::nullopt, std::nullopt, std::nullopt},
        {"-math.inf", std::nullopt, std::nullopt, std::nullopt},
        {"1e300", FLT_MAX, std::nullopt, std::nullopt},
        {"-1e300", -FLT_MAX, std::nullopt, std::nullopt},
        {"'FALSE'", std::nullopt, false, "FALSE"},
        {"b'FALSE'", std::nullopt, false, "FALSE"},
        {"'false'", std::nullopt, true, "false"},
        {"'False'", std::nullopt, true, "False"},
        {"'0'", std::nullopt, true, "0"},
        {"''", std::nullopt, true, ""},
        {"b'LIGHT'", std::nullopt, true, "LIGHT"},
        {"'\\u00e9'", std::nullopt, true, "\xc3\xa9"},
        {"'\\udc80'", std::nullopt, std::nullopt, std::nullopt},
        {"None", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
        {"{'a': 1}", std::nullopt, std::nullopt, std::nullopt},
    };
    Ky3PurePythonLock lock;
    for (const ReaderRow& row : rows) {
        SCOPED_TRACE(row.value);
        const std::string value = row.value;
        Ref top(eval("{'K': " + value + "}"));
        Ref nested(eval("{'PARAMETERS': {'K': " + value + "}}"));
        // No row has the value -3.5, so a default cannot be mistaken for one that was read.
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getFloatAttribute(top.get(), "K", -3.5f), row.number.value_or(-3.5f));
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getFloatAttributeParam(nested.get(), "K", -3.5f),
                  row.number.value_or(-3.5f));
        // Both defaults are tried, as one of them could match the right answer by chance.
        for (bool defaultFlag : {false, true})
            EXPECT_EQ(Ky3PureAbstractPixelFilter::getBoolAttribute(top.get(), "K", defaultFlag),
                      row.flag.value_or(defaultFlag));
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getStrAttribute(top.get(), "K", "dflt"), row.text.value_or("dflt"));
        // Each reader looks only where its dialect puts the key.
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getFloatAttributeParam(top.get(), "K", -3.5f), -3.5f);
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getFloatAttribute(nested.get(), "K", -3.5f), -3.5f);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
}

// Missing keys, a "PARAMETERS" that is no dictionary and a dictionary that is
// no dictionary give the defaults; "PARAMETERS" of any type decides the dialect.
TEST(Ky3PureAbstractPixelFilterTest, MissingKeysAndContainersGiveTheDefaults)
{
    Ky3PurePythonLock lock;
    // The list of pairs does hold a K, but it must not be searched as if it were a dictionary.
    const char* dicts[] = {"{}", "{'PARAMETERS': 5}", "{'PARAMETERS': [('K', 1)]}", "[('K', 1)]", "None"};
    for (const char* text : dicts) {
        SCOPED_TRACE(text);
        Ref dict(eval(text));
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getFloatAttributeParam(dict.get(), "K", 0.25f), 0.25f);
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getFloatAttribute(dict.get(), "K", 0.25f), 0.25f);
        EXPECT_TRUE(Ky3PureAbstractPixelFilter::getBoolAttribute(dict.get(), "K", true));
        EXPECT_EQ(Ky3PureAbstractPixelFilter::getStrAttribute(dict.get(), "K", "x"), "x");
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    EXPECT_EQ(Ky3PureAbstractPixelFilter::getFloatAttribute(nullptr, "K", 0.5f), 0.5f);
    Ref withParameters(eval("{'PARAMETERS': None}"));
    Ref without(eval("{'LEVEL': 1}"));
    // The key being present decides, so even None as its value selects the new dialect.
    EXPECT_TRUE(Ky3PureAbstractPixelFilter::isNewDialect(withParameters.get()));
    EXPECT_FALSE(Ky3PureAbstractPixelFilter::isNewDialect(without.get()));
}

}  // namespace
