#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace twk
{
/** The options of the stand-alone wrapper's settings file on this platform, so the
    processor and the wrapper name the very same file: ~/.config/Tarnwick.settings
    on Linux, Tarnwick/Tarnwick.settings in the user's application data elsewhere. */
juce::PropertiesFile::Options settingsOptions();

/** A settings object, and what the user must be told about the file it was read from. */
struct OpenedSettings
{
    std::unique_ptr<juce::PropertiesFile> settings; // never null
    juce::String notice;                            // empty when the file was read whole
};

/** Opens the settings file without ever losing it. A file that cannot be read whole
    (refused by the XML gate, failed by the framework, holding a value the framework
    would choke on, or not a readable regular file) is moved aside under a name that
    says so, and the settings start empty; a file that cannot be moved is left alone and
    nothing is saved in this run. Either way `notice` tells the user where the file is. */
OpenedSettings openSettings (const juce::PropertiesFile::Options& options);

/** The application hands its own settings object to every processor made while it
    is set (nullptr withdraws it). One object holds both key sets, so no write of the
    file can drop the other side's keys. Message thread only. */
void shareSettings (juce::PropertiesFile* applicationSettings) noexcept;

/** The object given to shareSettings, or nullptr. */
juce::PropertiesFile* sharedSettings() noexcept;

/** Decodes a stored PROM image: exactly 2 × `size` hex digits in either case, with any
    ASCII character that is neither a letter nor a digit between them. Any other letter or
    any non-ASCII byte makes the value invalid. `dest` is written only on success. */
bool decodePromValue (const juce::String& text, uint8_t* dest, size_t size);

/** A name from outside (a file's, an archive entry's) as the settings may keep it. The
    framework's save parses every value that begins with '<' as XML, and a file holding a
    value the XML gate refuses is not read back: such a name is kept in quotes. Code points
    that are not valid (lone surrogates) become U+FFFD for the same reason. */
juce::String storableName (const juce::String& name);
} // namespace twk
