#include "TarnwickProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParamRow
{
    const juce::String* id;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* label;
};

// The parameter order is the processor's parameter order.
const ParamRow expectedParams[] = {
    { &twk::ParamIDs::input, "Input", 0, 10, 7, "" },
    { &twk::ParamIDs::direct, "Direct", 0, 10, 7, "" },
    { &twk::ParamIDs::delays[0], "Delays 1 2", 0, 10, 7, "" },
    { &twk::ParamIDs::delays[1], "Delays 3 4", 0, 10, 6, "" },
    { &twk::ParamIDs::delays[2], "Delays 5 6", 0, 10, 5, "" },
    { &twk::ParamIDs::delays[3], "Delays 7 8", 0, 10, 4, "" },
    { &twk::ParamIDs::feedback, "Feedback", 0, 10, 4, "" },
    { &twk::ParamIDs::lfEq, "LF EQ", 0, 10, 10, "" },
    { &twk::ParamIDs::hfEq, "HF EQ", 0, 10, 10, "" },
    { &twk::ParamIDs::feedbackSource, "Feedback Source", 0, 1, 0, "" },
    { &twk::ParamIDs::reverbTime, "Reverb Time", 0, 1, 0, "" },
    { &twk::ParamIDs::program, "Program", 0, 15, 1, "" },
    { &twk::ParamIDs::outputMode, "Output Mode", 0, 1, 0, "" },
    { &twk::ParamIDs::echoDelay, "Echo Delay", 1, 255, 120, "ms" },
    { &twk::ParamIDs::outputTrim, "Output Trim", -24, 12, 0, "dB" },
    { &twk::ParamIDs::converterIdle, "Converter Idle", 0, 1, 0, "" },
};
} // namespace

TEST (Parameters, IdsNamesRangesDefaultsAndOrder)
{
    TarnwickProcessor processor { juce::File::getSpecialLocation (juce::File::tempDirectory) };
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 16);

    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = expectedParams[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), *row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, row.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, row.maximum);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue (*row.id)->load(), row.defaultValue);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
    }

    EXPECT_EQ (twk::ParamIDs::delays[0], "/Tarnwick/Front/Delays_1_2");
    EXPECT_EQ (twk::ParamIDs::outputTrim, "/Tarnwick/Plugin/Output_Trim");
    EXPECT_EQ (params[11]->getCurrentValueAsText(), "Room 2");
}
