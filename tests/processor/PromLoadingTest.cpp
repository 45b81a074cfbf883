/*
 * Tests of the processor's PROM loading from chosen files, folders and .zip archives, plus the
 * bounded readers beneath it. Each fixture test writes inputs under root, calls load and checks
 * the exact report, promStatus, the settings and the engine. The archive tests build zips either
 * with juce::ZipFile::Builder or byte by byte, then patch sizes or names in place. Free tests
 * drive readPromArchive, isValidUtf8 and readAtMost directly, checking their bounds on work and
 * input.
 */
#include "BoundedRead.h"
#include "ProcessorTestSupport.h"
#include "PromArchive.h"
#include "PromTestSupport.h"
#include "Utf8.h"

using twktest::PromProcessorTest;
using twktest::PromTest;

namespace
{
class PromLoading : public PromProcessorTest
{
protected:
    // Seeds the report with a line the load must not keep. Every exact-report check below
    // therefore also proves that loadPromFiles replaces the old text. Across these tests, the
    // result is true exactly when at least one image was accepted.
    bool load (const juce::Array<juce::File>& items)
    {
        report = "text from before\n";
        return processor->loadPromFiles (items, report);
    }

    juce::StringArray reportLines() const
    {
        // trimEnd drops the final newline, so fromLines yields no empty last line and the counts
        // below stay exact.
        return juce::StringArray::fromLines (report.trimEnd());
    }

    juce::String report;
};

struct ZipEntrySpec
{
    juce::String name;
    std::vector<uint8_t> bytes;
};

juce::File writeZip (const juce::File& file, const std::vector<ZipEntrySpec>& entries, int compressionLevel = 9)
{
    // Each MemoryInputStream is built with a copy of the bytes (the true flag), so the builder's
    // streams do not depend on the entries outliving this call.
    juce::ZipFile::Builder builder;

    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.bytes.data(), e.bytes.size(), true), compressionLevel, e.name,
                          juce::Time::getCurrentTime());

    // FileOutputStream appends to an existing file, so the old archive is deleted first. Otherwise
    // a reused name such as sizes.zip would grow on each pass.
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk());
    EXPECT_TRUE (builder.writeToStream (out, nullptr));
    return file;
}

/** A 32-address dump padded with blanks to exactly `size` bytes. */
std::vector<uint8_t> paddedDump (size_t size)
{
    auto bytes = PromTest::synthetic ("ads1.txt");
    // The trailing blanks keep the text a readable dump, so its size alone decides whether a size
    // limit lets it through.
    bytes.resize (size, ' ');
    return bytes;
}

std::vector<uint8_t> junk (size_t size)
{
    // Filler that parses as no image at the sizes used here, 40 and 100 bytes.
    return std::vector<uint8_t> (size, 'x');
}
} // namespace

TEST_F (PromLoading, OneFileReportsItsSlotAndWhatIsStillMissing)
{
    const auto file = write (root.getChildFile ("u15.bin"), synthetic ("u15.bin"));

    EXPECT_TRUE (load ({ file }));
    // One line per accepted item, then a "still missing:" line naming every empty slot, separated
    // by single spaces.
    EXPECT_EQ (report, "u15.bin -> U15 timing\nstill missing: U35 delay ADS-1 modulation\n");
    EXPECT_EQ (processor->promStatus, "missing PROM: U35 delay, ADS-1 modulation  (direct path only)");

    // The entries are on disk at the end of the load.
    auto onDisk = settingsOnDisk();
    EXPECT_EQ (onDisk->getValue ("promU15"), juce::String (hex (synthetic ("u15.bin"))));
    EXPECT_EQ (onDisk->getValue ("promU15Name"), "u15.bin");
}

TEST_F (PromLoading, AllThreeLeaveNoMissingLine)
{
    const auto folder = root.getChildFile ("set");
    write (folder.getChildFile ("u15.txt"), synthetic ("u15.txt"));
    write (folder.getChildFile ("u35.bin"), synthetic ("u35.bin"));
    write (folder.getChildFile ("ads1.bin"), synthetic ("ads1.bin"));

    EXPECT_TRUE (load ({ folder }));

    auto lines = reportLines();
    // Folder contents come in no order the test relies on, so the lines are sorted before they are
    // compared.
    lines.sort (false);
    EXPECT_EQ (lines.joinIntoString ("|"), "ads1.bin -> ADS-1 modulation|u15.txt -> U15 timing|u35.bin -> U35 delay");
    EXPECT_TRUE (processor->promStatus.startsWith ("PROMs loaded  U15 "));
    EXPECT_FALSE (processor->promStatus.contains ("unexpected"));
}

TEST_F (PromLoading, FoldersOpenTwoLevelsDown)
{
    const auto top = root.getChildFile ("top");
    write (top.getChildFile ("u15.bin"), synthetic ("u15.bin"));
    write (top.getChildFile ("sub/u35.bin"), synthetic ("u35.bin"));
    write (top.getChildFile ("sub/deeper/deep.bin"), std::vector<uint8_t> (32, 0x77)); // folder of depth 2: not opened
    write (top.getChildFile ("junk.bin"), junk (100)); // rejected inside a folder: no line
    writeZip (top.getChildFile ("sub/more.zip"), { { "ads1.rom", synthetic ("ads1.bin") } }); // archives at any depth

    EXPECT_TRUE (load ({ top }));

    auto lines = reportLines();
    lines.sort (false);
    // An entry is reported as the archive's file name, a colon and the entry name; the archive's
    // folder is left out.
    EXPECT_EQ (lines.joinIntoString ("|"), "more.zip:ads1.rom -> ADS-1 modulation|u15.bin -> U15 timing|u35.bin -> U35 delay");
    EXPECT_EQ (twktest::bytesOf (processor->proms.ads1), synthetic ("ads1.bin"));

    // The chosen item itself may be one level further down.
    processor->proms = {};
    EXPECT_TRUE (load ({ top.getChildFile ("sub") }));
    // With sub chosen, deeper is only one level down, so deep.bin is read. Its 32 bytes of 0x77
    // make it an ADS-1 image by size alone.
    EXPECT_TRUE (report.contains ("deep.bin -> ADS-1 modulation")) << report;
}

TEST_F (PromLoading, RejectedFileLeavesALineOnlyWhenChosenDirectly)
{
    const auto folder = root.getChildFile ("junkfolder");
    const auto inside = write (folder.getChildFile ("junk.bin"), junk (100));

    // A rejected file inside a chosen folder adds no line, so only the missing line remains and
    // the result is false.
    EXPECT_FALSE (load ({ folder }));
    EXPECT_EQ (report, "still missing: U15 timing U35 delay ADS-1 modulation\n");

    EXPECT_FALSE (load ({ inside }));
    // The same file chosen directly gets a line naming its size and the forms that would have been
    // accepted.
    EXPECT_EQ (report, "junk.bin: not a PROM image (size 100 bytes, expected a 256-byte image or a reader text dump)\n"
                       "still missing: U15 timing U35 delay ADS-1 modulation\n");
}

TEST_F (PromLoading, UnreadableFilesAreReportedAtAnyDepth)
{
    const auto folder = root.getChildFile ("links");
    ASSERT_TRUE (folder.createDirectory());
    const twktest::UnreadableFile unreadable (folder.getChildFile ("dangling.bin"));
    ASSERT_TRUE (unreadable.wasMade());

    // The three items are a folder holding an unreadable entry, a missing file and a missing
    // archive. Only two "cannot read" lines are expected, and none for gone.zip.
    EXPECT_FALSE (load ({ folder, root.getChildFile ("gone.bin"), root.getChildFile ("gone.zip") }));
    EXPECT_EQ (report, "dangling.bin: cannot read\ngone.bin: cannot read\n"
                       "still missing: U15 timing U35 delay ADS-1 modulation\n");
}

#if ! JUCE_WINDOWS // FIFOs and /dev are POSIX
TEST_F (PromLoading, FifosAndDevicesAreNeverRead)
{
    // Opening a FIFO waits for a writer, reading it for data, and a device may never end.
    // Chosen directly they are named as unreadable; in a chosen folder they are passed over.
    const auto folder = root.getChildFile ("pipes");
    // Each FIFO fails the test if anything opens it. Their names would otherwise match a slot
    // marker or the archive extension.
    twktest::WatchedFifo chosen (root.getChildFile ("u15.bin"));
    twktest::WatchedFifo inFolder (folder.getChildFile ("u35.bin"));
    twktest::WatchedFifo archive (folder.getChildFile ("roms.zip"));
    write (folder.getChildFile ("ads1.bin"), synthetic ("ads1.bin"));

    EXPECT_TRUE (load ({ root.getChildFile ("u15.bin"), folder, juce::File ("/dev/zero") }));
    // Lines follow the order of the chosen items, and the folder's lines appear at the folder's
    // place. The FIFOs inside the folder, roms.zip included, add nothing.
    EXPECT_EQ (report, "u15.bin: cannot read\nads1.bin -> ADS-1 modulation\nzero: cannot read\n"
                       "still missing: U15 timing U35 delay\n");
    // A reader would block in open until the watcher played the writer, so a false here means the
    // loader never opened the FIFO.
    EXPECT_FALSE (chosen.wasOpened());
    EXPECT_FALSE (inFolder.wasOpened());
    EXPECT_FALSE (archive.wasOpened());
}
#endif

TEST_F (PromLoading, FileSizeLimit)
{
    // Exactly 1 MiB is read; one byte more, or 2 MiB, is passed over without a line.
    const auto atLimit = write (root.getChildFile ("limit.txt"), paddedDump (1048576));
    const auto over = write (root.getChildFile ("over.txt"), paddedDump (1048577));
    const auto huge = write (root.getChildFile ("huge.bin"), junk (2 * 1048576));

    // Both files exceed 1048576 bytes, so each is skipped with no line and nothing is accepted.
    EXPECT_FALSE (load ({ over, huge }));
    EXPECT_EQ (report, "still missing: U15 timing U35 delay ADS-1 modulation\n");
    EXPECT_FALSE (processor->proms.ads1Loaded);

    EXPECT_TRUE (load ({ atLimit }));
    EXPECT_EQ (report, "limit.txt -> ADS-1 modulation\nstill missing: U15 timing U35 delay\n");
}

TEST_F (PromLoading, ArchiveEntriesByName)
{
    const auto zip = writeZip (root.getChildFile ("roms.zip"),
                               {
                                   { "roms/u15.bin", synthetic ("u15.bin") },
                                   { "README", junk (40) },                       // no ".": parsed, rejected silently
                                   { "notes.md", synthetic ("ads1.txt") },       // wrong extension: never parsed
                                   { "docs/", {} },                              // folder entry
                                   { "Data/Delay.BIN", synthetic ("u35.bin") },  // any letter case
                                   { "nested.zip", synthetic ("ads1.bin") },     // an archive inside is never opened
                                   { "x/y/TABLE", synthetic ("ads1.bin") },
                               });

    EXPECT_TRUE (load ({ zip }));
    // All three slots are filled, so no missing line follows. README, notes.md, docs/ and
    // nested.zip add no line of their own.
    EXPECT_EQ (report, "roms.zip:u15.bin -> U15 timing\nroms.zip:Delay.BIN -> U35 delay\nroms.zip:TABLE -> ADS-1 modulation\n");
    // The stored name keeps the archive prefix but drops the entry's folders, x/y/.
    EXPECT_EQ (processor->getSettings()->getValue ("promADS1Name"), "roms.zip:TABLE");

    // An archive whose file name holds a marker classifies every 256-byte entry by it.
    processor->proms = {};
    const auto named = writeZip (root.getChildFile ("Tarnwick-U15.zip"), { { "a.rom", synthetic ("u35.bin") } });
    // The parser is given the whole name, Tarnwick-U15.zip:a.rom. Its U15 marker sends a U35 image
    // to the U15 slot.
    EXPECT_TRUE (load ({ named }));
    EXPECT_EQ (report, "Tarnwick-U15.zip:a.rom -> U15 timing\nstill missing: U35 delay ADS-1 modulation\n");
}

TEST_F (PromLoading, ArchiveEntrySizeLimit)
{
    // Level 0 stores the entries and level 9 deflates them, so the 64 KiB entry limit must hold
    // for both kinds of entry.
    for (int level : { 0, 9 })
    {
        processor->proms = {};
        const auto zip = writeZip (root.getChildFile ("sizes.zip"),
                                   { { "over.txt", paddedDump (65537) }, { "limit.txt", paddedDump (65536) } }, level);
        EXPECT_TRUE (load ({ zip })) << level;
        EXPECT_EQ (report, "sizes.zip:limit.txt -> ADS-1 modulation\nstill missing: U15 timing U35 delay\n") << level;
    }
}

TEST_F (PromLoading, ArchiveThatUnderstatesAnEntrysSizeIsNotBelieved)
{
    // The entry holds a whole U15 image followed by 70000 more bytes, but the archive
    // claims 256 bytes: the reader must not stop where the archive says.
    auto bytes = synthetic ("u15.bin");
    bytes.resize (256 + 70000, 0);
    const auto file = writeZip (root.getChildFile ("liar.zip"), { { "u15.bin", bytes } });

    juce::MemoryBlock zip;
    ASSERT_TRUE (file.loadFileAsData (zip));
    auto* data = static_cast<uint8_t*> (zip.getData());
    int patched = 0;

    // Writes the little-endian 32-bit value 256 at the given offset and counts the patch.
    const auto setSize = [&] (size_t at) {
        data[at] = 0x00;
        data[at + 1] = 0x01;
        data[at + 2] = data[at + 3] = 0;
        ++patched;
    };

    // The 46-byte bound keeps both field offsets, 22 and 24, inside the buffer for any match
    // found.
    for (size_t i = 0; i + 46 <= zip.getSize(); ++i)
    {
        if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 3 && data[i + 3] == 4)
            setSize (i + 22); // local header: uncompressed size
        else if (data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 1 && data[i + 3] == 2)
            setSize (i + 24); // central directory: uncompressed size
    }

    // Exactly one local header and one directory record are expected. Any other count means the
    // scan matched something else, and the test stops.
    ASSERT_EQ (patched, 2);
    ASSERT_TRUE (file.replaceWithData (zip.getData(), zip.getSize()));

    juce::ZipFile check (file);
    ASSERT_EQ (check.getNumEntries(), 1);
    // JUCE's reader now takes the entry for exactly 256 bytes.
    ASSERT_EQ (check.getEntry (0)->uncompressedSize, 256);

    // The entry really holds 70256 bytes, more than the 65536-byte entry limit. It is skipped
    // without a line, which shows the reader measured what it inflated rather than what the
    // archive claimed.
    EXPECT_FALSE (load ({ file }));
    EXPECT_EQ (report, "still missing: U15 timing U35 delay ADS-1 modulation\n");
    EXPECT_FALSE (processor->proms.u15Loaded);
}

TEST_F (PromLoading, ArchiveEntryNamesThatAreNotUtf8)
{
    // Names are written as placeholders, then patched to bytes that are not UTF-8: a lead
    // byte cut short at the end, and bytes of an 8-bit code page.
    const auto file = writeZip (root.getChildFile ("names.zip"),
                                { { "u15#", synthetic ("u15.bin") }, { "##ads1", synthetic ("ads1.bin") } });

    juce::MemoryBlock zip;
    ASSERT_TRUE (file.loadFileAsData (zip));
    auto* data = static_cast<char*> (zip.getData());
    // Each replacement is as long as the placeholder it replaces, so the name lengths and offsets
    // in the headers stay correct.
    const std::string patches[][2] = { { "u15#", "u15\xe0" }, { "##ads1", "\xc5\xf6" "ads1" } };
    int patched = 0;

    for (const auto& patch : patches)
    {
        // Every occurrence is replaced, covering both the local header and the directory copy of
        // each name.
        for (size_t i = 0; i + patch[0].size() <= zip.getSize(); ++i)
        {
            if (std::memcmp (data + i, patch[0].data(), patch[0].size()) == 0)
            {
                std::memcpy (data + i, patch[1].data(), patch[1].size());
                ++patched;
            }
        }
    }

    ASSERT_EQ (patched, 4); // local and central header of each entry
    ASSERT_TRUE (file.replaceWithData (zip.getData(), zip.getSize()));

    EXPECT_TRUE (load ({ file }));
    // The expected names map each byte of the invalid name to the code point of the same value,
    // one byte per character.
    const juce::juce_wchar u15Name[] = { 'u', '1', '5', 0xe0, 0 };
    const juce::juce_wchar adsName[] = { 0xc5, 0xf6, 'a', 'd', 's', '1', 0 };
    EXPECT_EQ (report, "names.zip:" + juce::String (juce::CharPointer_UTF32 (u15Name)) + " -> U15 timing\n"
                       "names.zip:" + juce::String (juce::CharPointer_UTF32 (adsName)) + " -> ADS-1 modulation\n"
                       "still missing: U35 delay\n");
}

namespace
{
/** A .zip archive whose `count` directory entries, all named `name`, share one stream. */
juce::MemoryBlock sharedStreamArchive (const juce::MemoryBlock& stream, bool deflated, size_t uncompressedSize,
                                       int count, const juce::String& name = "x")
{
    // writeInt and writeShort write little-endian, which matches the byte order of the zip format.
    juce::MemoryOutputStream out;
    // In the zip format, method 8 is deflate and 0 is stored.
    const auto method = static_cast<short> (deflated ? 8 : 0);
    const auto nameLength = static_cast<short> (name.getNumBytesAsUTF8());

    // One local header followed by the stream. Every directory record below points at this one
    // header.
    out.writeInt (0x04034b50);
    out.writeShort (20);
    out.writeShort (0);
    out.writeShort (method);
    out.writeInt (0); // time and date
    out.writeInt (0); // crc, which the reader does not check
    out.writeInt (static_cast<int> (stream.getSize()));
    out.writeInt (static_cast<int> (uncompressedSize));
    out.writeShort (nameLength);
    out.writeShort (0);
    out << name;
    out << stream;

    // Kept so the end record can give the directory's offset and size.
    const auto directoryStart = out.getPosition();

    // All count records name the same header at offset 0. A reader that trusts the directory would
    // therefore inflate the one stream count times.
    for (int i = 0; i < count; ++i)
    {
        out.writeInt (0x02014b50);
        out.writeShort (20);
        out.writeShort (20);
        out.writeShort (0);
        out.writeShort (method);
        out.writeInt (0);
        out.writeInt (0);
        out.writeInt (static_cast<int> (stream.getSize()));
        out.writeInt (static_cast<int> (uncompressedSize));
        out.writeShort (nameLength);
        out.writeInt (0); // extra field and comment lengths
        out.writeInt (0); // disk, internal attributes
        out.writeInt (0); // external attributes
        out.writeInt (0); // offset of the one local header
        out << name;
    }

    const auto directorySize = out.getPosition() - directoryStart;
    // The end-of-directory record, giving the entry count twice (this disk and in total).
    out.writeInt (0x06054b50);
    out.writeInt (0);
    out.writeShort (static_cast<short> (count));
    out.writeShort (static_cast<short> (count));
    out.writeInt (static_cast<int> (directorySize));
    out.writeInt (static_cast<int> (directoryStart));
    out.writeShort (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock deflate (const juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream out;
    {
        // windowBitsRaw writes a bare deflate stream with no header, which is the form a zip entry
        // holds.
        juce::GZIPCompressorOutputStream zip (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
        zip << bytes;
    }
    // The compressor's inner scope has ended here, so its output is flushed before the block is
    // taken.
    return out.getMemoryBlock();
}

/** A deflate stream of `blocks` empty stored blocks: long, and inflates to nothing. */
juce::MemoryBlock emptyBlocks (int blocks)
{
    juce::MemoryOutputStream out;

    // Each five-byte group is one empty stored block, adding input without adding output.
    for (int i = 0; i < blocks; ++i)
        out.write ("\x00\x00\x00\xff\xff", 5);

    out.write ("\x03\x00", 2); // the last block: fixed codes, end of block at once
    return out.getMemoryBlock();
}
} // namespace

TEST (PromArchive, OneArchiveCostsBoundedWorkWhateverItsDirectorySays)
{
    // Each archive is under the 1 MiB file limit. Entries sharing one stream would have the
    // reader inflate it once per entry: 22,000 times 64 KiB for the first, some 4,000
    // times 200 KB of input for the second, which was seconds on the message thread.
    struct Case
    {
        const char* what;
        juce::MemoryBlock archive;
        int entries;
    };
    // The entry counts are 22000, 4000 and 5000, each far above the 1024-entry bound asserted
    // below.
    const Case cases[] = {
        { "64 KiB of zeros", sharedStreamArchive (deflate (juce::MemoryBlock (65536, true)), true, 65536, 22000), 22000 },
        { "empty blocks", sharedStreamArchive (emptyBlocks (40000), true, 0, 4000), 4000 },
        { "one stored byte", sharedStreamArchive (juce::MemoryBlock ("x", 1), false, 1, 5000), 5000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Kept under the 1 MiB file limit, so the loader would read each archive whole.
        ASSERT_LT (c.archive.getSize(), 1048576u);

        juce::MemoryInputStream check (c.archive, false);
        // JUCE's reader sees every entry, so any bound met below comes from readPromArchive
        // itself.
        ASSERT_EQ (juce::ZipFile (check).getNumEntries(), c.entries);

        int taken = 0;
        // The callback runs for each entry handed on, with the short name. The returned record
        // counts entries examined, bytes inflated and bytes read.
        const auto work = twk::readPromArchive (c.archive, [&] (const juce::String& shortName, const juce::MemoryBlock&)
        {
            EXPECT_EQ (shortName, "x");
            ++taken;
        });

        // In the first case, 1024 entries of 65536 bytes would be 64 MiB. It can only pass if the
        // 8 MiB inflate budget stops it after about 128 entries. The extra 65537 allows one entry
        // read to a byte past its limit.
        EXPECT_LE (work.entriesExamined, 1024);
        EXPECT_LE (work.bytesInflated, 8 * 1048576 + 65537);
        EXPECT_LE (work.bytesRead, 8 * 1048576);
        EXPECT_LE (taken, work.entriesExamined);
    }
}

TEST_F (PromLoading, ArchiveOfManyEntriesIsReadUpToItsBound)
{
    // Every entry is the same U15 image: a line each, up to the bound on entries examined.
    const auto image = synthetic ("u15.bin");
    // Stored, so 1024 entries read only 256 KiB. Here the entry bound, not a byte budget, is what
    // stops the reading.
    const auto bytes = sharedStreamArchive (juce::MemoryBlock (image.data(), image.size()), false, image.size(), 3000,
                                            "u15.bin");
    const auto file = root.getChildFile ("many.zip");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_TRUE (load ({ file }));
    const auto lines = reportLines();
    // 1024 report lines, one per entry examined, plus the missing line.
    EXPECT_EQ (lines.size(), 1024 + 1);
    EXPECT_EQ (lines[0], "many.zip:u15.bin -> U15 timing");
    EXPECT_EQ (lines[1023], "many.zip:u15.bin -> U15 timing");
    EXPECT_EQ (lines[1024], "still missing: U35 delay ADS-1 modulation");
}

TEST (Utf8, WellFormedOnly)
{
    const std::pair<std::string, bool> cases[] = {
        { "plain", true },         { "r\xc3\xb6m", true },      { "\xe2\x82\xac", true }, { "\xf0\x9f\x8e\xb9", true },
        { "u15\xe0", false },      { "\xc3", false },           { "\xc0\xaf", false },     { "\xe0\x80\xaf", false },
        { "\xed\xa0\x80", false }, { "\xf4\x90\x80\x80", false }, { "\x80", false },         { "\xc3\x28", false },
    };

    for (const auto& [text, valid] : cases)
        EXPECT_EQ (twk::isValidUtf8 (text.data(), text.size()), valid) << text;
}

TEST_F (PromLoading, LoadThatAcceptsNothingStillRecomputesTheStatus)
{
    // The images are set directly, bypassing the load, so the status still reports missing PROMs
    // as the next line asserts.
    processor->proms = twktest::syntheticProms();
    ASSERT_TRUE (processor->promStatus.startsWith ("missing PROM"));

    // An empty list accepts nothing and returns false, yet the status is recomputed and the report
    // is still replaced.
    EXPECT_FALSE (load ({}));
    EXPECT_EQ (report, ""); // all three present: no missing line, and the old text is gone
    EXPECT_TRUE (processor->promStatus.startsWith ("PROMs loaded"));
}

TEST_F (PromLoading, EveryLoadSwapsInANewEmulatorWithTheImages)
{
    // Only the engine's address is kept, to be compared with the engine that exists after each
    // load.
    const auto* first = &TarnwickProcessorTestAccess::engine (*processor);
    const auto file = write (root.getChildFile ("ads1.bin"), synthetic ("ads1.bin"));

    EXPECT_TRUE (load ({ file }));
    const auto* second = &TarnwickProcessorTestAccess::engine (*processor);
    EXPECT_NE (second, first);
    EXPECT_TRUE (second->proms.ads1Loaded);
    EXPECT_EQ (twktest::bytesOf (second->proms.ads1), synthetic ("ads1.bin"));

    // Also when nothing was accepted.
    EXPECT_FALSE (load ({ root.getChildFile ("nothing-here.bin") }));
    // Even a load that accepts nothing swaps in a fresh engine, and the fresh engine still carries
    // the images loaded earlier.
    EXPECT_NE (&TarnwickProcessorTestAccess::engine (*processor), second);
    EXPECT_TRUE (TarnwickProcessorTestAccess::engine (*processor).proms.ads1Loaded);
}

TEST_F (PromLoading, LaterImageForASlotWins)
{
    const auto a = write (root.getChildFile ("a/u35.bin"), synthetic ("u35.bin"));
    std::vector<uint8_t> other (256, 0x5a);
    const auto b = write (root.getChildFile ("b/u35.bin"), other);

    EXPECT_TRUE (load ({ a, b }));
    // Each accepted file gets its own line, even when both fill the same slot.
    EXPECT_EQ (report, "u35.bin -> U35 delay\nu35.bin -> U35 delay\nstill missing: U15 timing ADS-1 modulation\n");
    EXPECT_EQ (twktest::bytesOf (processor->proms.u35), other);
    EXPECT_EQ (settingsOnDisk()->getValue ("promU35"), juce::String (hex (other)));
}

namespace
{
/** A stream that claims fewer bytes than it delivers. */
class UnderstatingStream : public juce::InputStream
{
public:
    explicit UnderstatingStream (size_t actual) : remaining (actual) {}
    // Always claims 10 bytes, whatever is actually delivered.
    juce::int64 getTotalLength() override { return 10; }
    bool isExhausted() override { return remaining == 0; }
    juce::int64 getPosition() override { return position; }
    // Cannot seek, so a reader must take what read() delivers.
    bool setPosition (juce::int64) override { return false; }

    int read (void* dest, int howMany) override
    {
        // Delivers up to howMany bytes of 'a' until the real count is used up.
        const auto n = static_cast<int> (juce::jmin (remaining, static_cast<size_t> (howMany)));
        std::memset (dest, 'a', static_cast<size_t> (n));
        remaining -= static_cast<size_t> (n);
        position += n;
        return n;
    }

private:
    size_t remaining;
    juce::int64 position = 0;
};
} // namespace

TEST (BoundedRead, ReadsWhatTheStreamDeliversUpToOneBytePastTheLimit)
{
    juce::MemoryBlock dest;

    UnderstatingStream exact (100);
    // Exactly the limit is ok, although the stream claimed only 10 bytes.
    EXPECT_EQ (twk::readAtMost (exact, 100, dest), twk::BoundedReadResult::ok);
    EXPECT_EQ (dest.getSize(), 100u);

    UnderstatingStream more (1000000);
    EXPECT_EQ (twk::readAtMost (more, 65536, dest), twk::BoundedReadResult::tooLarge);
    // Reading stops one byte past the 65536 limit. The position shows the remaining 934463 bytes
    // were never drawn.
    EXPECT_EQ (dest.getSize(), 65537u);
    EXPECT_EQ (more.getPosition(), 65537);
}
