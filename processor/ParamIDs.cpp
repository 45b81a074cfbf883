/*
 * Builds the parameter layout from the IDs in ParamIDs: nine knob parameters, choice parameters,
 * an integer echo delay and a decibel output trim. Two local lambdas share the construction of the
 * knob and choice parameters, and small helpers in an anonymous namespace turn values into text
 * for display. Parameters enter the layout in the order of the add calls, so reordering them
 * changes the parameter order.
 */
#include "ParamIDs.h"

namespace
{
// The int argument, the maximum text length the host allows, is ignored; 7.0 gives "7.0".
juce::String oneDecimalToText (float value, int)
{
    return juce::String (value, 1);
}

juce::String decibelToText (float value, int)
{
    // A plus sign is added only above zero: 3.5 gives "+3.5 dB", -2 gives "-2.0 dB", 0 gives "0.0
    // dB".
    return (value > 0.0f ? "+" : "") + oneDecimalToText (value, 0) + " dB";
}

juce::String millisecondsToText (int value, int)
{
    return juce::String (value) + " ms";
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout twk::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto knobAttributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction (oneDecimalToText);

    // Every knob has the same range, 0 to 10 in steps of 0.01 with a linear skew, and shares one
    // attributes object so all show one decimal.
    auto addKnobParameter = [&layout, &knobAttributes] (const juce::String& id, const juce::String& name, float defaultValue)
    {
        // Each ParameterID carries version hint 1.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 },
                                                                 name,
                                                                 juce::NormalisableRange<float> (0.0f, 10.0f, 0.01f, 1.0f),
                                                                 defaultValue,
                                                                 knobAttributes));
    };

    // The default index points into choices, so it must be below choices.size().
    auto addChoice = [&layout] (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 },
                                                                  name,
                                                                  choices,
                                                                  defaultIndex,
                                                                  juce::AudioParameterChoiceAttributes()));
    };

    addKnobParameter (ParamIDs::input, "Input", 7.0f);
    addKnobParameter (ParamIDs::direct, "Direct", 7.0f);
    // The default levels of the four delay-pair knobs step down from 7 to 4.
    addKnobParameter (ParamIDs::delays[0], "Delays 1 2", 7.0f);
    addKnobParameter (ParamIDs::delays[1], "Delays 3 4", 6.0f);
    addKnobParameter (ParamIDs::delays[2], "Delays 5 6", 5.0f);
    addKnobParameter (ParamIDs::delays[3], "Delays 7 8", 4.0f);
    addKnobParameter (ParamIDs::feedback, "Feedback", 4.0f);
    addKnobParameter (ParamIDs::lfEq, "LF EQ", 10.0f);
    addKnobParameter (ParamIDs::hfEq, "HF EQ", 10.0f);

    // Default index 0 picks the first entry, here "Reverb".
    addChoice (ParamIDs::feedbackSource, "Feedback Source", { "Reverb", "Echo" }, 0);
    addChoice (ParamIDs::reverbTime, "Reverb Time", { "Medium", "Long" }, 0);

    // The choices follow programNames in order, so a choice index is a program number; default 1
    // is "Room 2".
    juce::StringArray programs;
    for (auto* programName : programNames)
        programs.add (programName);
    addChoice (ParamIDs::program, "Program", programs, 1);

    addChoice (ParamIDs::outputMode, "Output Mode", { "Mixed", "Dry" }, 0);

    // Whole milliseconds from 1 to 255, default 120, shown as "120 ms".
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { ParamIDs::echoDelay, 1 },
                                                           "Echo Delay",
                                                           1,
                                                           255,
                                                           120,
                                                           juce::AudioParameterIntAttributes()
                                                               .withLabel ("ms")
                                                               .withStringFromValueFunction (millisecondsToText)));

    // From -24 to +12 dB in 0.1 dB steps, defaulting to unity (0 dB).
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParamIDs::outputTrim, 1 },
                                                             "Output Trim",
                                                             juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f, 1.0f),
                                                             0.0f,
                                                             juce::AudioParameterFloatAttributes()
                                                                 .withLabel ("dB")
                                                                 .withStringFromValueFunction (decibelToText)));

    addChoice (ParamIDs::converterIdle, "Converter Idle", { "Quiet", "Toggling" }, 0);

    return layout;
}
