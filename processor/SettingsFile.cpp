#include "SettingsFile.h"
#include "BoundedRead.h"
#include "TarnwickProcessor.h"
#include "XmlGate.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
juce::PropertiesFile* applicationSettings = nullptr;

bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
   #if JUCE_WINDOWS
    // Never replaces an existing file there.
    return _wrename (from.getFullPathName().toWideCharPointer(), to.getFullPathName().toWideCharPointer()) == 0;
   #else
    const auto* source = from.getFullPathName().toRawUTF8();
    const auto* target = to.getFullPathName().toRawUTF8();

   #if JUCE_LINUX
    if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;
   #endif

    // A hard link never replaces an existing name either (files only).
    if (::link (source, target) != 0)
        return false;

    ::unlink (source);
    return true;
   #endif
}

/** Moves the file aside beside itself, never over another file; File() if it can't. */
juce::File moveAside (const juce::File& file)
{
    const auto stem = file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

    for (int n = 1; n <= 100; ++n)
    {
        const auto target = file.getSiblingFile (n == 1 ? stem : stem + "-" + juce::String (n));

        if (renameWithoutReplacing (file, target))
            return target;

        if (! target.exists() && ! target.isSymbolicLink())
            break;
    }

    return {};
}

/** The framework's save parses every value that begins with '<' as XML (the wrapper its
    audio set-up too): such a value must pass the gate. */
bool isSafeAsValue (const juce::String& value)
{
    return ! value.trimStart().startsWithChar ('<') || twk::isAdmissibleXml (value.toRawUTF8(), value.getNumBytesAsUTF8());
}

/** What the framework itself does with the values once they are loaded must be safe too:
    values read as XML, and the saved state, which it decodes as base 64 into as many bytes
    as the text before the dot declares, whatever follows. */
bool valuesAreSafe (juce::PropertiesFile& settings)
{
    const auto& properties = settings.getAllProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        const auto& value = properties.getAllValues()[i];

        if (! isSafeAsValue (value))
            return false;

        if (properties.getAllKeys()[i] == "filterState" && value.containsChar ('.'))
        {
            // The number as the framework's decoder reads it: blanks, a sign, then digits.
            auto count = value.upToFirstOccurrenceOf (".", false, false).trimStart();
            const auto available = static_cast<int64_t> (value.fromFirstOccurrenceOf (".", false, false).length()) * 3 / 4;
            const bool negative = count.startsWithChar ('-');
            int64_t declared = 0;

            for (auto c : count.substring (negative ? 1 : 0))
            {
                if (c < '0' || c > '9')
                    break;

                declared = declared * 10 + (c - '0');

                if (declared > available)
                    return false;
            }

            if (negative && declared != 0)
                return false;
        }
    }

    return true;
}

juce::String unreadableNotice (const juce::File& file, const juce::String& reason, const juce::File& keptAs)
{
    const juce::String intro = "Tarnwick could not read its settings file (" + reason + ").\n\n";

    if (keptAs != juce::File())
        return intro + "The file has been kept as:\n" + keptAs.getFullPathName()
             + "\n\nTarnwick has started with fresh settings.";

    return intro + "It could not be moved aside, so it is left as it is:\n" + file.getFullPathName()
         + "\n\nTarnwick has started with fresh settings and will not save them in this run.";
}
} // namespace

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

twk::OpenedSettings twk::openSettings (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();

    if (! file.exists())
        return { std::make_unique<juce::PropertiesFile> (options), {} };

    juce::MemoryBlock bytes;
    juce::String reason;

    switch (readFileAtMost (file, maxXmlBytes, bytes))
    {
        case BoundedReadResult::ok:       break;
        case BoundedReadResult::tooLarge: reason = "it is larger than 1 MiB"; break;
        case BoundedReadResult::notAFile: reason = "it is not a regular file"; break;
        case BoundedReadResult::failed:   reason = "it cannot be opened or read"; break;
    }

    if (reason.isEmpty())
    {
        if (isAdmissibleXml (static_cast<const char*> (bytes.getData()), bytes.getSize(), "PROPERTIES"))
        {
            // Fails only when the file changed since it was checked, or a value is unsafe.
            auto settings = std::make_unique<juce::PropertiesFile> (options);

            if (settings->isValidFile() && valuesAreSafe (*settings))
                return { std::move (settings), {} };
        }

        // Never saved: nothing has changed in it.
        reason = "it is damaged, or not a settings file that Tarnwick wrote";
    }

    const auto keptAs = moveAside (file);

    if (keptAs != juce::File())
        return { std::make_unique<juce::PropertiesFile> (options), unreadableNotice (file, reason, keptAs) };

    auto unsaved = options;
    unsaved.doNotSave = true;
    return { std::make_unique<juce::PropertiesFile> (juce::File(), unsaved), unreadableNotice (file, reason, {}) };
}

void twk::shareSettings (juce::PropertiesFile* settingsToShare) noexcept
{
    applicationSettings = settingsToShare;
}

juce::PropertiesFile* twk::sharedSettings() noexcept
{
    return applicationSettings;
}

bool twk::decodePromValue (const juce::String& text, uint8_t* dest, size_t size)
{
    std::array<uint8_t, 256> bytes {};
    size_t digits = 0;

    if (size > bytes.size())
        return false;

    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = static_cast<uint8_t> (*p);
        int value = -1;

        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return false;

        if (value < 0)
            continue;

        if (digits == 2 * size)
            return false;

        bytes[digits / 2] = static_cast<uint8_t> ((bytes[digits / 2] << 4) | value);
        ++digits;
    }

    if (digits != 2 * size)
        return false;

    std::memcpy (dest, bytes.data(), size);
    return true;
}

juce::String twk::storableName (const juce::String& name)
{
    std::vector<juce::juce_wchar> chars;

    for (auto c : name)
        chars.push_back (c < 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) ? 0xfffd : c);

    chars.push_back (0);
    const juce::String result (juce::CharPointer_UTF32 (chars.data()));

    if (! isSafeAsValue (result))
        return "\"" + result + "\"";

    return result;
}

juce::PropertiesFile* TarnwickProcessor::getSettings()
{
    // Inside our application the wrapper's own object is used: a second object on the
    // same file would write back only its own keys and drop the other side's.
    if (auto* shared = twk::sharedSettings())
        return shared;

    if (settings == nullptr)
        settings = twk::openSettings (twk::settingsOptions()).settings;

    return settings.get();
}
