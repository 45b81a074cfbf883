#include "PromArchive.h"

#include "BoundedRead.h"
#include "Utf8.h"

#include <cstring>

namespace
{
constexpr size_t maxEntryBytes = 65536; // 64 KiB, uncompressed, per archive entry

// Per archive, whatever its directory says. Its entries may all point at one stream, and a
// stream may be mostly blocks that inflate to nothing, so the limit per entry alone lets a
// 1 MiB archive cost gigabytes of inflating. A real PROM archive holds a few small images;
// these bounds are far above that.
constexpr int maxArchiveEntries = 1024;                               // entries examined
constexpr juce::int64 maxArchiveInflatedBytes = 128 * maxEntryBytes;  // 8 MiB delivered
constexpr juce::int64 maxArchiveReadBytes = 8 * 1048576;              // 8 MiB taken from the archive

/** The archive as the zip reader sees it. Once metering has begun, the bytes taken are
    counted, and none are given past the budget: the entry being read then simply ends. */
class MeteredStream : public juce::InputStream
{
public:
    explicit MeteredStream (const juce::MemoryBlock& bytes) : source (bytes, false) {}

    void startMetering() noexcept { metering = true; }
    juce::int64 taken() const noexcept { return bytesTaken; }
    bool spent() const noexcept { return bytesTaken >= maxArchiveReadBytes; }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { return source.setPosition (position); }

    int read (void* dest, int howMany) override
    {
        if (! metering)
            return source.read (dest, howMany);

        const auto allowed = static_cast<int> (juce::jmin (static_cast<juce::int64> (howMany), maxArchiveReadBytes - bytesTaken));

        if (allowed <= 0)
            return 0;

        const int got = source.read (dest, allowed);
        bytesTaken += juce::jmax (0, got);
        return got;
    }

private:
    juce::MemoryInputStream source;
    bool metering = false;
    juce::int64 bytesTaken = 0;
};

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

namespace twk
{
ArchiveWork readPromArchive (const juce::MemoryBlock& archive,
                             const std::function<void (const juce::String& shortName, const juce::MemoryBlock& bytes)>& take)
{
    ArchiveWork work;
    MeteredStream stream (archive);

    // The framework's directory reader is linear in the archive's bytes, which the file
    // limit bounds; only the entries' reads are metered.
    juce::ZipFile zip (stream);
    stream.startMetering();

    const int numEntries = juce::jmin (zip.getNumEntries(), maxArchiveEntries);

    for (int i = 0; i < numEntries && work.bytesInflated < maxArchiveInflatedBytes && ! stream.spent(); ++i)
    {
        ++work.entriesExamined;
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr || entry->uncompressedSize > static_cast<juce::int64> (maxEntryBytes))
            continue;

        const auto fullName = entryName (*entry);

        if (fullName.endsWithChar ('/'))
            continue;

        const auto shortName = fullName.fromLastOccurrenceOf ("/", false, false);

        if (! isCandidateEntryName (shortName))
            continue;

        std::unique_ptr<juce::InputStream> entryStream (zip.createStreamForEntry (i));

        if (entryStream == nullptr)
            continue;

        // The stated size comes from the archive and can lie: read one byte past the
        // limit and pass the entry over when the stream really holds more.
        juce::MemoryBlock bytes;
        const auto result = readAtMost (*entryStream, maxEntryBytes, bytes);
        work.bytesInflated += static_cast<juce::int64> (bytes.getSize());

        // An entry the budget may have cut short is not taken whole: passed over.
        if (result != BoundedReadResult::ok || stream.spent())
            continue;

        take (shortName, bytes);
    }

    work.bytesRead = stream.taken();
    return work;
}
} // namespace twk
