#include "SharedCodeTestSupport.h"

#include "SettingsFile.h"
#include "SyntheticProms.h"

namespace twktest
{
// Under HOME, which the test main makes unique per process: test programs run in
// parallel and must never pick the same folder.
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                  .getNonexistentChildFile ("tarnwick-test", "", false))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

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
    p.proms = syntheticProms();
    p.updatePromStatus();
    p.rebuildEngine();
}

std::string repeated (const std::string& text, int times)
{
    std::string s;

    for (int i = 0; i < times; ++i)
        s += text;

    return s;
}
} // namespace twktest
