#pragma once

#include "TarnwickProcessor.h"
#include "TestEnvironment.h"

#include <string>

namespace twktest
{
/** The settings file the processor and the application share. */
juce::File settingsFile();

/** The synthetic images u15.bin, u35.bin and ads1.bin, in slot order. */
juce::Array<juce::File> syntheticPromFiles();

/** Gives the processor the synthetic PROM set, as a start-up restore would: status text
    and emulator follow. */
void installSyntheticProms (TarnwickProcessor& p);

/** `text` written `times` times over. */
std::string repeated (const std::string& text, int times);
} // namespace twktest
