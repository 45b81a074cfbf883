#include "SettingsFile.h"
#include "TarnwickProcessor.h"

namespace
{
juce::PropertiesFile* applicationSettings = nullptr;
}

juce::PropertiesFile::Options twk::settingsOptions()
{
    // The framework's stand-alone wrapper opens its settings with exactly these.
    juce::PropertiesFile::Options options;
    options.applicationName = "Tarnwick";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #else
    options.folderName = "";
   #endif
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

void twk::shareSettings (juce::PropertiesFile* settingsToShare) noexcept
{
    applicationSettings = settingsToShare;
}

juce::PropertiesFile* twk::sharedSettings() noexcept
{
    return applicationSettings;
}

juce::PropertiesFile* TarnwickProcessor::getSettings()
{
    // Inside our application the wrapper's own object is used: a second object on the
    // same file would write back only its own keys and drop the other side's.
    if (auto* shared = twk::sharedSettings())
        return shared;

    if (settings == nullptr)
        settings = std::make_unique<juce::PropertiesFile> (twk::settingsOptions());

    return settings.get();
}
