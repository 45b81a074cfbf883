// Feeds arbitrary bytes to the PROM parser, and now and then to the loader as a .zip
// archive. The parser must write exactly one well-formed log line, store an image only
// when it says so and change nothing otherwise; the loader must never crash or read
// more than its limits, whatever the archive claims.
//
// Input: the first byte picks the item's name (its low bits) and the path (its top bit:
// set = archive); the rest are the item's bytes.

#include "FuzzHome.h"
#include "PromSlots.h"
#include "TarnwickProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const char* const names[] = {
    "u15.bin", "timing_u35.bin", "U35.BIN", "rom.bin", "roms.zip:11_3", "0012.rom", "ads1.txt", "",
};

struct Harness
{
    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<TarnwickProcessor> processor = std::make_unique<TarnwickProcessor> (home.searchFolder);
};

void check (bool condition)
{
    if (! condition)
        std::abort();
}

void parseOne (TarnwickProcessor& processor, const juce::String& name, const char* bytes, size_t size)
{
    const PromSet before = processor.proms;
    juce::String log;
    const bool ok = processor.parsePromImage (name, bytes, size, log);

    check (log.endsWithChar ('\n') && log.indexOfChar ('\n') == log.length() - 1);

    if (! ok)
    {
        check (log.startsWith (name + ": not a PROM image (") && log.endsWith (")\n"));
        check (std::memcmp (&before, &processor.proms, sizeof (PromSet)) == 0);
        return;
    }

    int slot = -1;
    for (int s = 0; s < twk::numPromSlots; ++s)
        if (log == name + " -> " + twk::promDisplayNames[s] + "\n")
            slot = s;

    check (slot >= 0 && twk::promLoaded (processor.proms, slot));
    const auto key = juce::String (twk::promSettingsKeys[slot]);
    check (processor.getSettings()->getValue (key)
           == juce::String::toHexString (twk::promImage (processor.proms, slot), (int) twk::promSizes[slot], 0));
    check (processor.getSettings()->getValue (key + "Name") == name);

    for (int s = 0; s < twk::numPromSlots; ++s)
        if (s != slot)
            check (std::memcmp (twk::promImage (before, s), twk::promImage (processor.proms, s), twk::promSizes[s]) == 0);
}

void loadArchive (Harness& harness, const char* bytes, size_t size)
{
    const auto archive = harness.home.folder.getChildFile ("input.zip");
    check (archive.replaceWithData (bytes, size));

    juce::String report;
    harness.processor->loadPromFiles ({ archive }, report);
    check (report.isEmpty() || report.endsWithChar ('\n'));
    check (! report.contains ("error while reading"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;

    if (size == 0)
        return 0;

    const auto selector = data[0];
    const auto* bytes = reinterpret_cast<const char*> (data + 1);
    const auto count = size - 1;

    if ((selector & 0x80) != 0)
        loadArchive (harness, bytes, count);
    else
        parseOne (*harness.processor, names[selector % (sizeof (names) / sizeof (names[0]))], count > 0 ? bytes : nullptr,
                  count);

    return 0;
}
