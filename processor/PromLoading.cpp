#include "TarnwickProcessor.h"

#include "BoundedRead.h"
#include "PromArchive.h"
#include "PromSlots.h"

#include <functional>

namespace
{
constexpr size_t maxFileBytes = 1048576;     // 1 MiB: larger chosen files are passed over
constexpr int maxFolderDepth = 1;            // chosen folders and their sub-folders are opened
} // namespace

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

bool TarnwickProcessor::loadPromFilesImpl (const juce::Array<juce::File>& items, juce::String& report)
{
    report.clear();
    int accepted = 0;

    const auto readArchive = [&] (const juce::File& archive)
    {
        // The archive is read into memory under the file limit: its size may have changed
        // since it was checked, and the zip reader would otherwise read the file itself.
        juce::MemoryBlock archiveBytes;

        if (twk::readFileAtMost (archive, maxFileBytes, archiveBytes) != twk::BoundedReadResult::ok)
            return;

        twk::readPromArchive (archiveBytes, [&] (const juce::String& shortName, const juce::MemoryBlock& bytes)
        {
            juce::String scratch;

            if (parsePromImage (archive.getFileName() + ":" + shortName, static_cast<const char*> (bytes.getData()),
                                bytes.getSize(), scratch))
            {
                report << scratch;
                ++accepted;
            }
        });
    };

    std::function<void (const juce::File&, int)> visit = [&] (const juce::File& item, int depth)
    {
        if (item.isDirectory())
        {
            if (depth > maxFolderDepth)
                return;

            for (const auto& child : item.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                visit (child, depth + 1);

            return;
        }

        if (item.getSize() > static_cast<juce::int64> (maxFileBytes))
            return;

        if (item.hasFileExtension ("zip"))
        {
            readArchive (item);
            return;
        }

        // Read under the limit again: the file may have grown since its size was checked.
        juce::MemoryBlock bytes;
        const auto readResult = twk::readFileAtMost (item, maxFileBytes, bytes);

        // A FIFO, device or socket is never read: passed over in a folder, named when chosen.
        if (readResult == twk::BoundedReadResult::tooLarge || (readResult == twk::BoundedReadResult::notAFile && depth > 0))
            return;

        if (readResult != twk::BoundedReadResult::ok)
        {
            report << item.getFileName() << ": cannot read\n";
            return;
        }

        juce::String scratch;
        const bool ok = parsePromImage (item.getFileName(), static_cast<const char*> (bytes.getData()), bytes.getSize(),
                                        scratch);

        if (depth == 0 || ok)
            report << scratch;

        if (ok)
            ++accepted;
    };

    for (const auto& item : items)
        visit (item, 0);

    getSettings()->saveIfNeeded();
    updatePromStatus();
    rebuildEngine();

    if (! proms.allLoaded())
    {
        report << "still missing:";

        for (int slot = 0; slot < twk::numPromSlots; ++slot)
            if (! twk::promLoaded (proms, slot))
                report << " " << twk::promDisplayNames[slot];

        report << "\n";
    }

    return accepted > 0;
}
