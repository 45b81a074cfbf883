#include "TarnwickProcessor.h"

#include "BoundedRead.h"
#include "PromSlots.h"
#include "Utf8.h"

#include <cstring>

#include <functional>

namespace
{
constexpr size_t maxFileBytes = 1048576;     // 1 MiB: larger chosen files are passed over
constexpr size_t maxEntryBytes = 65536;      // 64 KiB, uncompressed, per archive entry
constexpr int maxFolderDepth = 1;            // chosen folders and their sub-folders are opened

/** An entry's name as the archive stores it. The zip reader takes the bytes as UTF-8
    unchecked, and the framework's string functions overrun malformed UTF-8; names that
    are not UTF-8 (often an 8-bit code page in older archives) are taken byte by byte. */
juce::String entryName (const juce::ZipFile::ZipEntry& entry)
{
    const char* raw = entry.filename.toRawUTF8();
    const auto size = std::strlen (raw);

    if (twk::isValidUtf8 (raw, size))
        return entry.filename;

    juce::String name;

    for (size_t i = 0; i < size; ++i)
        name += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<uint8_t> (raw[i])));

    return name;
}

bool isCandidateEntryName (const juce::String& shortName)
{
    return shortName.endsWithIgnoreCase (".bin")
        || shortName.endsWithIgnoreCase (".txt")
        || shortName.endsWithIgnoreCase (".rom")
        || ! shortName.containsChar ('.');
}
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

        juce::MemoryInputStream archiveStream (archiveBytes, false);
        juce::ZipFile zip (archiveStream);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);

            if (entry == nullptr || entry->uncompressedSize > static_cast<juce::int64> (maxEntryBytes))
                continue;

            const auto fullName = entryName (*entry);

            if (fullName.endsWithChar ('/'))
                continue;

            const auto shortName = fullName.fromLastOccurrenceOf ("/", false, false);

            if (! isCandidateEntryName (shortName))
                continue;

            std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));

            if (stream == nullptr)
                continue;

            // The stated size comes from the archive and can lie: read one byte past the
            // limit and pass the entry over when the stream really holds more.
            juce::MemoryBlock bytes;

            if (twk::readAtMost (*stream, maxEntryBytes, bytes) != twk::BoundedReadResult::ok)
                continue;

            juce::String scratch;

            if (parsePromImage (archive.getFileName() + ":" + shortName, static_cast<const char*> (bytes.getData()),
                                bytes.getSize(), scratch))
            {
                report << scratch;
                ++accepted;
            }
        }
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

        if (readResult == twk::BoundedReadResult::tooLarge)
            return;

        if (readResult == twk::BoundedReadResult::failed)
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
