/*
 * Pins the processor's sixteen parameters against a table: each one's ID text, display name,
 * range, default, unit label, version hint and flags, in the processor's own order, plus the texts
 * the parameters show for chosen values. Each row holds a pointer to the twk::ParamIDs string as
 * well as the literal key, so the test checks that the constant still spells the saved key and
 * that the processor registered the parameter under it. Each test builds a processor over a
 * temporary search folder, so only parameter set-up is exercised.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter, matched to the processor's parameter at the same index.
struct ParamRow
{
    // Compared with idText as well as with the processor's ID, so a renamed constant and a changed
    // key both fail.
    const juce::String* id;
    const char* idText; // the saved state's and the panel's key: a changed text loses both
    const char* name;
    // In plain units, not normalised; the test converts the default back from 0..1 before
    // comparing.
    float minimum, maximum, defaultValue;
    const char* label;
};

// The parameter order is the processor's parameter order.
const ParamRow expectedParams[] = {
    { &twk::ParamIDs::input, "/Tarnwick/Front/Input", "Input", 0, 10, 7, "" },
    { &twk::ParamIDs::direct, "/Tarnwick/Front/Direct", "Direct", 0, 10, 7, "" },
    { &twk::ParamIDs::delays[0], "/Tarnwick/Front/Delays_1_2", "Delays 1 2", 0, 10, 7, "" },
    { &twk::ParamIDs::delays[1], "/Tarnwick/Front/Delays_3_4", "Delays 3 4", 0, 10, 6, "" },
    { &twk::ParamIDs::delays[2], "/Tarnwick/Front/Delays_5_6", "Delays 5 6", 0, 10, 5, "" },
    { &twk::ParamIDs::delays[3], "/Tarnwick/Front/Delays_7_8", "Delays 7 8", 0, 10, 4, "" },
    { &twk::ParamIDs::feedback, "/Tarnwick/Front/Feedback", "Feedback", 0, 10, 4, "" },
    { &twk::ParamIDs::lfEq, "/Tarnwick/Front/LF_EQ", "LF EQ", 0, 10, 10, "" },
    { &twk::ParamIDs::hfEq, "/Tarnwick/Front/HF_EQ", "HF EQ", 0, 10, 10, "" },
    { &twk::ParamIDs::feedbackSource, "/Tarnwick/Front/Feedback_Source", "Feedback Source", 0, 1, 0, "" },
    { &twk::ParamIDs::reverbTime, "/Tarnwick/Front/Reverb_Time", "Reverb Time", 0, 1, 0, "" },
    { &twk::ParamIDs::program, "/Tarnwick/Front/Program", "Program", 0, 15, 1, "" },
    { &twk::ParamIDs::outputMode, "/Tarnwick/Front/Output_Mode", "Output Mode", 0, 1, 0, "" },
    { &twk::ParamIDs::echoDelay, "/Tarnwick/Front/Echo_Delay", "Echo Delay", 1, 255, 120, "ms" },
    { &twk::ParamIDs::outputTrim, "/Tarnwick/Plugin/Output_Trim", "Output Trim", -24, 12, 0, "dB" },
    { &twk::ParamIDs::converterIdle, "/Tarnwick/Plugin/Converter_Idle", "Converter Idle", 0, 1, 0, "" },
};
} // namespace

// Rows are paired with getParameters() by position, so a reordered parameter fails here even if
// every field is right.
TEST (Parameters, IdsNamesRangesDefaultsAndOrder)
{
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 16);

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = expectedParams[i];
        // Every parameter must be a ranged one; a null cast stops this iteration before it is
        // dereferenced.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (*row.id, row.idText);
        EXPECT_EQ (p->getParameterID(), row.idText);
        // A limit of 100 characters is wide enough that no name in the table is cut.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, row.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, row.maximum);
        // getDefaultValue is normalised; converting it back gives, for example, 7 for Input on its
        // 0 to 10 range.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        // The value tree's raw atomic must already hold the plain default, not a normalised one.
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (*row.id)->load(), row.defaultValue);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }

    // Index 11 is Program, whose default of 1 picks the second name in the choice list.
    EXPECT_EQ (params[11]->getCurrentValueAsText(), "Room 2");
}

TEST (Parameters, ValueTexts)
{
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };
    // getText takes a normalised value, so the plain value is converted first; Echo Delay 120 on 1
    // to 255, for example, becomes (120 - 1) / 254.
    auto text = [&processor] (const juce::String& id, float value, int maxLength = 100)
    {
        auto* p = processor.apvts.getParameter (id);
        return p->getText (p->convertTo0to1 (value), maxLength);
    };

    struct Case
    {
        const juce::String* id;
        float value;
        const char* expected;
    };
    // Knobs show one decimal, the trim a sign on positive values and a dB unit, the echo delay
    // whole milliseconds, and the choices their names; 0.0 dB carries no plus sign.
    const Case cases[] = {
        { &twk::ParamIDs::input, 7.0f, "7.0" },
        { &twk::ParamIDs::hfEq, 10.0f, "10.0" },
        { &twk::ParamIDs::delays[3], 0.0f, "0.0" },
        { &twk::ParamIDs::outputTrim, 12.0f, "+12.0 dB" },
        { &twk::ParamIDs::outputTrim, 0.0f, "0.0 dB" },
        { &twk::ParamIDs::outputTrim, 0.1f, "+0.1 dB" },
        { &twk::ParamIDs::outputTrim, -24.0f, "-24.0 dB" },
        { &twk::ParamIDs::outputTrim, 3.5f, "+3.5 dB" },
        { &twk::ParamIDs::echoDelay, 120.0f, "120 ms" },
        { &twk::ParamIDs::echoDelay, 1.0f, "1 ms" },
        { &twk::ParamIDs::echoDelay, 255.0f, "255 ms" },
        { &twk::ParamIDs::program, 12.0f, "Slap III" },
        { &twk::ParamIDs::program, 15.0f, "Repeats 4" },
        { &twk::ParamIDs::feedbackSource, 1.0f, "Echo" },
        { &twk::ParamIDs::reverbTime, 1.0f, "Long" },
        { &twk::ParamIDs::outputMode, 1.0f, "Dry" },
        { &twk::ParamIDs::converterIdle, 0.0f, "Quiet" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (text (*c.id, c.value), c.expected) << *c.id << " " << c.value;

    // A caller that asks for two characters still gets the whole text.
    EXPECT_EQ (text (twk::ParamIDs::echoDelay, 120.0f, 2), "120 ms");
    EXPECT_EQ (text (twk::ParamIDs::outputTrim, 12.0f, 2), "+12.0 dB");
    EXPECT_EQ (text (twk::ParamIDs::input, 10.0f, 2), "10.0");

    // Knobs move on a 0.01 grid, the trim on 0.1, the echo delay in whole milliseconds.
    auto* knob = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (twk::ParamIDs::feedback));
    EXPECT_FLOAT_EQ (knob->getNormalisableRange().interval, 0.01f);
    // A skew of 1 maps the knob linearly across its range.
    EXPECT_FLOAT_EQ (knob->getNormalisableRange().skew, 1.0f);
    auto* trim = dynamic_cast<juce::RangedAudioParameter*> (processor.apvts.getParameter (twk::ParamIDs::outputTrim));
    EXPECT_FLOAT_EQ (trim->getNormalisableRange().interval, 0.1f);
    // Echo Delay must be an integer parameter, matching its whole-millisecond steps.
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (processor.apvts.getParameter (twk::ParamIDs::echoDelay)), nullptr);
    auto* program = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (twk::ParamIDs::program));
    ASSERT_NE (program, nullptr);
    const char* const names[] = { "Room 1", "Room 2", "Room 3", "Room 4", "Comb 6", "Comb 10", "Comb 22", "Comb 38",
                                  "Fatty", "Cloud", "Slap I", "Slap II", "Slap III", "Repeats 2", "Repeats 3", "Repeats 4" };
    // Sixteen choices, one for each Program value from 0 to 15.
    ASSERT_EQ (program->choices.size(), 16);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (program->choices[i], names[i]);
        EXPECT_STREQ (twk::programNames[i], names[i]); // the panel's captions come from this table
    }
}
