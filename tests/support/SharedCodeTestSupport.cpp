/*
 * Small helpers for processor tests: the shared settings file's location, the synthetic PROM files
 * and set, and text repeated a given number of times.
 */
#include "SharedCodeTestSupport.h"

#include "SettingsFile.h"
#include "SyntheticProms.h"

namespace twktest
{
juce::File settingsFile()
{
    return twk::settingsOptions().getDefaultFile();
}

juce::Array<juce::File> syntheticPromFiles()
{
    const juce::File dir (promDataDir());
    return { dir.getChildFile ("u15.bin"), dir.getChildFile ("u35.bin"), dir.getChildFile ("ads1.bin") };
}

void installSyntheticProms (TarnwickProcessor& p)
{
    // Assigning the set changes neither the status text nor the emulator; the two calls after it
    // bring both up to date.
    p.proms = syntheticProms();
    p.updatePromStatus();
    p.rebuildEngine();
}

std::string repeated (const std::string& text, int times)
{
    std::string s;

    // A zero or negative count gives an empty string.
    for (int i = 0; i < times; ++i)
        s += text;

    return s;
}
} // namespace twktest
