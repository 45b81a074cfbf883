#include "TarnwickProcessor.h"

#include "PromSlots.h"
#include "SettingsFile.h"
#include "TextDump.h"
#include "TimingProgram.h"

#include <string>
#include <vector>

namespace
{
/** Name markers of 256-byte images, tested in this order; the first match decides. */
struct NameMarker
{
    const char* text;
    int slot;
};

constexpr NameMarker nameMarkers[] = {
    { "U15", 0 }, { "TIMING", 0 }, { "11_3", 0 }, { "0011", 0 },
    { "U35", 1 }, { "DELAY", 1 },  { "12_1", 1 }, { "0012", 1 },
};

int classify256 (const juce::String& name, const std::vector<uint8_t>& image)
{
    const auto upper = name.toUpperCase();

    for (const auto& marker : nameMarkers)
        if (upper.contains (marker.text))
            return marker.slot;

    // No marker: only a working timing program is taken for U15.
    TimingProgram program;
    program.decode (image.data());
    return program.hasExpectedSequence() ? 0 : 1;
}
} // namespace

bool TarnwickProcessor::parsePromImage (const juce::String& name, const char* data, size_t size, juce::String& log)
{
    std::vector<uint8_t> image;
    int slot = -1;
    std::string reason;

    if (size == 256)
    {
        image.assign (data, data + size);
        slot = classify256 (name, image);
    }
    else
    {
        const std::string text = size > 0 ? std::string (data, size) : std::string();
        std::string reason32;

        if (twk::readTextDump (text, 256, image, reason))
            slot = classify256 (name, image);
        else if (size == 32)
        {
            image.assign (data, data + size);
            slot = 2;
        }
        else if (twk::readTextDump (text, 32, image, reason32))
            slot = 2;
        // When both readings fail, the 256-address reading's reason is reported: it is at
        // least as telling as the other (a dump with higher addresses is a 256-address one).
    }

    if (slot < 0)
    {
        log << name << ": not a PROM image (" << juce::String (reason) << ")\n";
        return false;
    }

    std::copy (image.begin(), image.end(), twk::promImage (proms, slot));
    twk::promLoaded (proms, slot) = true;

    log << name << " -> " << twk::promDisplayNames[slot] << "\n";

    auto* file = getSettings();
    const juce::String key (twk::promSettingsKeys[slot]);
    file->setValue (key, juce::String::toHexString (twk::promImage (proms, slot), static_cast<int> (twk::promSizes[slot]), 0));
    file->setValue (key + "Name", twk::storableName (name));
    return true;
}
