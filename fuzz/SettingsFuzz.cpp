// Writes arbitrary bytes as the settings file, then runs what the application does with
// it at start-up: the checks and the framework's property file, the shared settings object,
// a processor built on it (restore, then a search of an empty folder), the wrapper's
// audio set-up (read and stored back), window position, input muting and saved state
// (base 64, then setStateInformation), and a save, which
// parses every value that begins with '<'. Nothing may crash or hang; bytes the XML gate
// admits must read without a parse error; a file that is not read is kept with its bytes.

#include "FuzzHome.h"
#include "SettingsFile.h"
#include "TarnwickProcessor.h"
#include "XmlGate.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>

namespace
{
struct Harness
{
    // A first processor makes the framework's objects that it deletes at shut-down (its
    // timer thread) while this is built, so that their list outlives this object.
    Harness() { TarnwickProcessor first (home.searchFolder); }

    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::File file = twk::settingsOptions().getDefaultFile();
};

void check (bool condition)
{
    if (! condition)
        std::abort();
}

juce::Array<juce::File> keptFiles (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                     file.getFileName() + ".unreadable-*");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;
    const auto& file = harness.file;

    check (file.getParentDirectory().createDirectory());
    check (file.replaceWithData (data, size) || size == 0);

    const bool admitted = twk::isAdmissibleXml (reinterpret_cast<const char*> (data), size, "PROPERTIES");

    if (admitted)
    {
        juce::XmlDocument reader (file);
        check (reader.getDocumentElement() != nullptr && reader.getLastParseError().isEmpty());
    }

    {
        auto opened = twk::openSettings (twk::settingsOptions());
        check (admitted || size == 0 || opened.notice.isNotEmpty());
        twk::shareSettings (opened.settings.get());

        {
            TarnwickProcessor processor (harness.home.searchFolder);
            auto& settings = *opened.settings;

            // The wrapper reads its audio set-up and stores it back as it quits, written
            // on one line.
            if (const auto audioSetup = settings.getXmlValue ("audioSetup"))
                settings.setValue ("audioSetup", audioSetup.get());

            juce::ignoreUnused (settings.getIntValue ("windowX"), settings.getIntValue ("windowY"),
                                settings.getBoolValue ("shouldMuteInput", true));

            juce::MemoryBlock state;

            if (state.fromBase64Encoding (settings.getValue ("filterState")) && state.getSize() > 0)
                processor.setStateInformation (state.getData(), (int) state.getSize());

            settings.setValue ("windowX", 1);
        }

        twk::shareSettings (nullptr);
        opened.settings->saveIfNeeded();

        const auto kept = keptFiles (file);
        check (kept.size() == (opened.notice.isEmpty() ? 0 : 1));

        if (kept.size() == 1)
        {
            juce::MemoryBlock keptBytes;
            check (kept[0].loadFileAsData (keptBytes) && keptBytes.getSize() == size
                   && std::memcmp (keptBytes.getData(), data, size) == 0);
        }
    }

    for (const auto& kept : keptFiles (file))
        kept.deleteFile();

    return 0;
}
