/*
 * Fills the PROM slots at start-up, first from the hex images remembered in the settings. If any
 * slot is still empty, it searches for files and folders named Tarnwick* in the folders derived
 * from the search start folder. Loose files go straight to parsePromImage, while archives go
 * through loadPromFilesImpl, which also saves settings and rebuilds the engine. The status text is
 * refreshed at the end either way.
 */
#include "TarnwickProcessor.h"

#include "BoundedRead.h"
#include "PromSlots.h"
#include "SettingsFile.h"

namespace
{
constexpr size_t maxFoundFileBytes = 65536; // files found at start-up are small images or dumps

// Always holds the start folder. If the start folder or an ancestor has a .vst3 extension, that
// folder and its parent follow, e.g. /p/Tarnwick.vst3/Contents/x also gives /p/Tarnwick.vst3 and
// /p. The walk ends at that folder or at the root, where the parent equals the folder.
juce::Array<juce::File> candidateFolders (const juce::File& start)
{
    juce::Array<juce::File> folders { start };

    // Inside a plug-in bundle the images sit beside the bundle, not beside the binary.
    for (auto folder = start;;)
    {
        if (folder.hasFileExtension ("vst3"))
        {
            folders.add (folder);
            folders.add (folder.getParentDirectory());
            break;
        }

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            break;

        folder = parent;
    }

    return folders;
}
} // namespace

void TarnwickProcessor::tryLoadDefaultProms()
{
    auto* file = getSettings();

    // Not the framework's hex reader: it sizes its buffer by characters but takes each
    // byte 0x80-0xBF for a digit, and so writes past the buffer.
    for (int slot = 0; slot < twk::numPromSlots; ++slot)
        if (twk::decodePromValue (file->getValue (twk::promSettingsKeys[slot]), twk::promImage (proms, slot), twk::promSizes[slot]))
            twk::promLoaded (proms, slot) = true;

    if (! proms.allLoaded())
    {
        const auto readFoundFile = [this] (const juce::File& found)
        {
            if (found.getSize() > static_cast<juce::int64> (maxFoundFileBytes))
                return;

            juce::MemoryBlock bytes;

            if (twk::readFileAtMost (found, maxFoundFileBytes, bytes) != twk::BoundedReadResult::ok)
                return;

            juce::String scratch;
            // A found image replaces whatever its slot held, even one just decoded from the
            // settings, and its log text is dropped.
            parsePromImage (found.getFileName(), static_cast<const char*> (bytes.getData()), bytes.getSize(), scratch);
        };

        for (const auto& folder : candidateFolders (getSearchStartFolder()))
        {
            for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "Tarnwick*"))
            {
                // Plug-in binaries and settings files share the Tarnwick prefix and are skipped.
                if (child.hasFileExtension ("vst3;dll;so;settings"))
                    continue;

                const bool isFolder = child.isDirectory();

                if (isFolder && ! child.getFileName().containsIgnoreCase ("PROM"))
                    continue;

                if (child.hasFileExtension ("zip"))
                {
                    juce::String discarded;
                    loadPromFilesImpl (juce::Array<juce::File> { child }, discarded);
                }
                else if (isFolder)
                {
                    for (const auto& inner : child.findChildFiles (juce::File::findFiles, false, "*"))
                        readFoundFile (inner);
                }
                else
                {
                    readFoundFile (child);
                }
            }
        }
    }

    updatePromStatus();
}
