#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace twk
{
/** The sixteen parameter IDs: the identities of the parameters for the processor,
    the panel and the saved state. Inline, so every unit shares one object per ID. */
namespace ParamIDs
{
    inline const juce::String input { "/Tarnwick/Front/Input" };
    inline const juce::String direct { "/Tarnwick/Front/Direct" };
    inline const juce::String delays[4] { "/Tarnwick/Front/Delays_1_2",
                                          "/Tarnwick/Front/Delays_3_4",
                                          "/Tarnwick/Front/Delays_5_6",
                                          "/Tarnwick/Front/Delays_7_8" };
    inline const juce::String feedback { "/Tarnwick/Front/Feedback" };
    inline const juce::String lfEq { "/Tarnwick/Front/LF_EQ" };
    inline const juce::String hfEq { "/Tarnwick/Front/HF_EQ" };
    inline const juce::String feedbackSource { "/Tarnwick/Front/Feedback_Source" };
    inline const juce::String reverbTime { "/Tarnwick/Front/Reverb_Time" };
    inline const juce::String program { "/Tarnwick/Front/Program" };
    inline const juce::String outputMode { "/Tarnwick/Front/Output_Mode" };
    inline const juce::String echoDelay { "/Tarnwick/Front/Echo_Delay" };
    inline const juce::String outputTrim { "/Tarnwick/Plugin/Output_Trim" };
    inline const juce::String converterIdle { "/Tarnwick/Plugin/Converter_Idle" };
} // namespace ParamIDs

/** The sixteen programs: bit 3 of the index selects the bank, bits 0 to 2 the program. */
inline constexpr const char* programNames[16] {
    "Room 1", "Room 2", "Room 3", "Room 4", "Comb 6", "Comb 10", "Comb 22", "Comb 38",
    "Fatty", "Cloud", "Slap I", "Slap II", "Slap III", "Repeats 2", "Repeats 3", "Repeats 4"
};

/** The sixteen parameters, newly made, in the processor's parameter order. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
} // namespace twk
