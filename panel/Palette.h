#pragma once

#include <juce_graphics/juce_graphics.h>

namespace twk
{
// The panel's ten colours. Every piece of panel drawing takes its colours from here,
// varied only by withAlpha, brighter and darker.
const juce::Colour panelColour { 0xff1e3038 };
const juce::Colour copperColour { 0xffc8763c };
const juce::Colour amberColour { 0xffd67c30 };
const juce::Colour brassColour { 0xffb89a5a };
const juce::Colour textColour { 0xffcfd6d8 };
const juce::Colour dimColour { 0xff7f8c90 };
const juce::Colour wellColour { 0xff0e171b };
const juce::Colour ledGreenColour { 0xff7fbf6a };
const juce::Colour ledYellowColour { 0xffe0c050 };
const juce::Colour ledRedColour { 0xffe0503c };
} // namespace twk
