// Placeholders for the PROM parser, loader, status text and start-up search, which
// arrive in their own files; each goes from here as its real version lands.

#include "TarnwickProcessor.h"

bool TarnwickProcessor::parsePromImage (const juce::String& name, const char*, size_t, juce::String& log)
{
    log << name << ": not a PROM image (not yet supported)\n";
    return false;
}

bool TarnwickProcessor::loadPromFiles (const juce::Array<juce::File>& items, juce::String& report)
{
    try
    {
        return loadPromFilesImpl (items, report);
    }
    catch (...)
    {
        report << "error while reading the files; PROMs unchanged\n";
        return false;
    }
}

bool TarnwickProcessor::loadPromFilesImpl (const juce::Array<juce::File>&, juce::String& report)
{
    report.clear();
    getSettings()->saveIfNeeded();
    updatePromStatus();
    rebuildEngine();
    return false;
}

void TarnwickProcessor::updatePromStatus()
{
    promStatus = "missing PROM: U15 timing, U35 delay, ADS-1 modulation  (direct path only)";
}

void TarnwickProcessor::tryLoadDefaultProms()
{
    updatePromStatus();
}
