#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace twk
{
/** The options of the stand-alone wrapper's settings file on this platform, so the
    processor and the wrapper name the very same file: ~/.config/Tarnwick.settings
    on Linux, Tarnwick/Tarnwick.settings in the user's application data elsewhere. */
juce::PropertiesFile::Options settingsOptions();

/** The application hands its own settings object to every processor made while it
    is set (nullptr withdraws it). One object holds both key sets, so no write of the
    file can drop the other side's keys. Message thread only. */
void shareSettings (juce::PropertiesFile* applicationSettings) noexcept;

/** The object given to shareSettings, or nullptr. */
juce::PropertiesFile* sharedSettings() noexcept;
} // namespace twk
