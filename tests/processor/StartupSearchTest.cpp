/*
 * Drives the processor's constructor, which first restores images from hex values in the settings
 * file and then searches candidate folders for image files and archives. Each test writes settings
 * and files before makeProcessor, because the constructor reads them only once. Images found by
 * the search replace restored ones and are written back, with their source names, into the
 * settings. The tests cover the hex forms the restore accepts, which files the search skips, its
 * 64 KiB limit, FIFOs, zip archives and the folder order inside a plug-in bundle.
 */
#include "ProcessorTestSupport.h"
#include "PromTestSupport.h"

#include <map>
#include <string>
#include <vector>

using twktest::PromTest;

namespace
{
class StartupSearch : public PromTest
{
protected:
    /** Writes the processor's keys into the settings file before a processor reads it. */
    static void preset (const std::map<juce::String, juce::String>& values)
    {
        // PromTest::SetUp deleted the settings file, so the first preset of a test starts empty;
        // later presets in one test overwrite single keys of the same file.
        auto file = settingsOnDisk();

        for (const auto& [key, value] : values)
            file->setValue (key, value);

        ASSERT_TRUE (file->saveIfNeeded());
    }

    static std::vector<uint8_t> filled (size_t size, uint8_t value) { return std::vector<uint8_t> (size, value); }

    // Plain names inside a folder whose name holds "PROM", which the search enters.
    void writeSyntheticSet (const juce::File& folder)
    {
        for (const char* name : { "u15.bin", "u35.bin", "ads1.bin" })
            write (folder.getChildFile (name), synthetic (name));
    }
};

// Puts a blank after each pair of digits, e.g. "0a1b" becomes "0a 1b ", trailing blank included.
std::string spaced (const std::string& hexText)
{
    std::string s;

    for (size_t i = 0; i < hexText.size(); i += 2)
        s += hexText.substr (i, 2) + " ";

    return s;
}
} // namespace

TEST_F (StartupSearch, CompleteSettingsSkipTheSearch)
{
    // All three keys are complete, so the synthetic set written below must be ignored; the 0x11
    // fill then trips the U15 sequence warning.
    const auto a = filled (256, 0x11), b = filled (256, 0x22), c = filled (32, 0x33);
    preset ({ { "promU15", hex (a) }, { "promU35", hex (b) }, { "promADS1", hex (c) } });
    writeSyntheticSet (startFolder.getChildFile ("Tarnwick PROMs"));

    auto p = makeProcessor();
    ASSERT_TRUE (p->proms.allLoaded());
    EXPECT_EQ (twktest::bytesOf (p->proms.u15), a); // the restore does not classify
    EXPECT_EQ (twktest::bytesOf (p->proms.u35), b);
    EXPECT_EQ (twktest::bytesOf (p->proms.ads1), c);
    // No name key appears, showing the restore wrote nothing back.
    EXPECT_FALSE (p->getSettings()->containsKey ("promU15Name"));
    EXPECT_EQ (p->promStatus, "PROMs loaded  U15 " + juce::String::toHexString (TarnwickProcessor::hashImage (a.data(), 256))
                                  + "  U35 " + juce::String::toHexString (TarnwickProcessor::hashImage (b.data(), 256))
                                  + "  ADS-1 " + juce::String::toHexString (TarnwickProcessor::hashImage (c.data(), 32))
                                  + "  (U15: unexpected sequence)");
}

TEST_F (StartupSearch, RestoreForms)
{
    std::vector<uint8_t> a (256), b (256);

    // a runs 0 to 255 and b runs 255 down to 0, so a byte-order slip would show.
    for (size_t i = 0; i < 256; ++i)
    {
        a[i] = static_cast<uint8_t> (i);
        b[i] = static_cast<uint8_t> (255 - i);
    }

    // Upper-case digits and blanks between the pairs read the same; 62 digits are too few.
    preset ({ { "promU15", juce::String (hex (a)).toUpperCase() },
              { "promU35", spaced (hex (b)) },
              { "promADS1", hex (filled (31, 0x44)) } });

    // U15 and U35 decode, but ADS-1 needs 64 digits and gets 62, leaving only ADS-1 missing.
    auto p = makeProcessor();
    EXPECT_TRUE (p->proms.u15Loaded);
    EXPECT_EQ (twktest::bytesOf (p->proms.u15), a);
    EXPECT_TRUE (p->proms.u35Loaded);
    EXPECT_EQ (twktest::bytesOf (p->proms.u35), b);
    EXPECT_FALSE (p->proms.ads1Loaded);
    EXPECT_EQ (p->promStatus, "missing PROM: ADS-1 modulation  (direct path only)");
}

TEST_F (StartupSearch, WrongLengthsAreNotRestored)
{
    // An empty value, 510 digits for U35 and 66 for ADS-1: every length misses its image size by
    // at least one byte.
    preset ({ { "promU15", "" }, { "promU35", hex (filled (255, 0x55)) }, { "promADS1", hex (filled (33, 0x66)) } });

    auto p = makeProcessor();
    EXPECT_FALSE (p->proms.u15Loaded);
    EXPECT_FALSE (p->proms.u35Loaded);
    EXPECT_FALSE (p->proms.ads1Loaded);
    // A rejected value leaves the image buffer at its zero state rather than partly written.
    EXPECT_EQ (twktest::bytesOf (p->proms.u35), filled (256, 0));
    EXPECT_EQ (p->promStatus, "missing PROM: U15 timing, U35 delay, ADS-1 modulation  (direct path only)");
}

TEST_F (StartupSearch, OnlyExactHexValuesAreRestored)
{
    // Exactly 64 digits; any letter beyond f, and anything not ASCII, spoils the value.
    const auto digits = hex (filled (32, 0x5a));
    // 65 digits; 63 digits plus a 'g'; a "0x" prefix; a two-byte UTF-8 character before 64 valid
    // digits.
    const std::string values[] = { digits + "0", digits.substr (1) + "g", "0x" + digits, "\xc2\xb5" + digits };

    for (const auto& value : values)
    {
        // Decoded as UTF-8 so the last case reaches the reader as one non-ASCII character, not two
        // Latin-1 ones.
        preset ({ { "promADS1", juce::String::fromUTF8 (value.data(), (int) value.size()) } });
        EXPECT_FALSE (makeProcessor()->proms.ads1Loaded) << value;
    }
}

TEST_F (StartupSearch, SearchFillsTheGapAndReplacesRestoredImages)
{
    // U15 restored with a 0x42 fill and U35 with the real bytes, ADS-1 absent; the search must
    // still run because the set is incomplete.
    preset ({ { "promU15", hex (filled (256, 0x42)) }, { "promU35", hex (synthetic ("u35.bin")) } });
    writeSyntheticSet (startFolder.getChildFile ("Tarnwick PROMs"));

    auto p = makeProcessor();
    ASSERT_TRUE (p->proms.allLoaded());
    // The searched u15.bin overwrote the restored 0x42 image, and both value and name keys were
    // rewritten.
    EXPECT_EQ (twktest::bytesOf (p->proms.u15), synthetic ("u15.bin"));
    EXPECT_EQ (twktest::bytesOf (p->proms.ads1), synthetic ("ads1.bin"));
    EXPECT_EQ (p->getSettings()->getValue ("promU15"), juce::String (hex (synthetic ("u15.bin"))));
    EXPECT_EQ (p->getSettings()->getValue ("promU15Name"), "u15.bin");
    EXPECT_TRUE (p->promStatus.startsWith ("PROMs loaded"));
    EXPECT_FALSE (p->promStatus.contains ("unexpected"));
}

TEST_F (StartupSearch, WhatTheSearchPassesOver)
{
    const auto table = synthetic ("ads1.bin");

    // Each file below sits where the search must pass it over; none of them may load.
    write (startFolder.getChildFile ("Tarnwick data/ads1.bin"), table);         // folder without PROM in its name
    write (startFolder.getChildFile ("Tarnwick proms/sub/ads1.bin"), table);    // folders inside are not entered
    write (startFolder.getChildFile ("Tarnwick.settings"), table);
    write (startFolder.getChildFile ("Tarnwick.DLL"), table);
    write (startFolder.getChildFile ("Tarnwick.so"), table);
    write (startFolder.getChildFile ("Tarnwick.vst3"), table);
    write (startFolder.getChildFile ("Other-ads1.bin"), table);                 // name does not begin with Tarnwick
    write (startFolder.getChildFile ("sub/Tarnwick-ads1.bin"), table);          // not in a candidate folder

    auto big = synthetic ("u15.txt");
    big.resize (100 * 1024, ' ');
    // 100 KiB of text, padded with blanks, is over the search's 64 KiB limit.
    const auto bigFile = write (startFolder.getChildFile ("Tarnwick-u15.txt"), big); // over 64 KiB

    auto p = makeProcessor();
    EXPECT_FALSE (p->proms.u15Loaded);
    EXPECT_FALSE (p->proms.u35Loaded);
    EXPECT_FALSE (p->proms.ads1Loaded);

    // The user may still choose the large file.
    juce::String report;
    // An explicit choice has no size limit; the report names the file, the part it filled and the
    // parts still missing.
    EXPECT_TRUE (p->loadPromFiles ({ bigFile }, report));
    EXPECT_EQ (report, "Tarnwick-u15.txt -> U15 timing\nstill missing: U35 delay ADS-1 modulation\n");
}

#if JUCE_WINDOWS
TEST_F (StartupSearch, OnWindowsNamesMatchWithoutRegardToCase)
{
    writeSyntheticSet (startFolder.getChildFile ("tarnwick proms"));

    auto p = makeProcessor();
    EXPECT_TRUE (p->proms.allLoaded());
}
#endif

TEST_F (StartupSearch, FilesNextToTheProgramUpTo64KiB)
{
    auto dump = synthetic ("ads1.txt");
    // Exactly 65536 bytes: the limit includes its own size, and trailing blanks do not spoil a
    // text dump.
    dump.resize (65536, ' ');
    write (startFolder.getChildFile ("Tarnwick-ads1.txt"), dump);
    write (startFolder.getChildFile ("Tarnwick PROM images/u35.bin"), synthetic ("u35.bin"));

    auto p = makeProcessor();
    EXPECT_FALSE (p->proms.u15Loaded);
    EXPECT_TRUE (p->proms.u35Loaded);
    EXPECT_TRUE (p->proms.ads1Loaded);
    // The stored name is the file name alone, without its folder.
    EXPECT_EQ (p->getSettings()->getValue ("promADS1Name"), "Tarnwick-ads1.txt");
}

#if ! JUCE_WINDOWS // FIFOs and /dev are POSIX
TEST_F (StartupSearch, FifosBesideTheProgramAreNeverOpened)
{
    // A FIFO would hold the processor's construction, and with it the window, for good.
    const auto folder = startFolder.getChildFile ("Tarnwick PROMs");
    writeSyntheticSet (folder);
    // Three FIFOs whose names match the search's patterns: one inside the PROM folder, one beside
    // the program and one with an archive's name.
    twktest::WatchedFifo inFolder (folder.getChildFile ("u15-copy.bin"));
    twktest::WatchedFifo beside (startFolder.getChildFile ("Tarnwick-u15.bin"));
    twktest::WatchedFifo archive (startFolder.getChildFile ("Tarnwick-roms.zip"));

    auto p = makeProcessor();
    EXPECT_TRUE (p->proms.allLoaded());
    EXPECT_FALSE (inFolder.wasOpened());
    EXPECT_FALSE (beside.wasOpened());
    EXPECT_FALSE (archive.wasOpened());
}
#endif

TEST_F (StartupSearch, ArchiveFoundAtStartUpIsLoadedAndSaved)
{
    juce::ZipFile::Builder builder;

    for (const char* name : { "u15.bin", "u35.bin", "ads1.bin" })
    {
        const auto bytes = synthetic (name);
        juce::MemoryBlock block (bytes.data(), bytes.size());
        // Entries sit under a "roms/" folder inside the archive, at compression level 9.
        builder.addEntry (new juce::MemoryInputStream (block, true), 9, juce::String ("roms/") + name,
                          juce::Time::getCurrentTime());
    }

    {
        juce::FileOutputStream out (startFolder.getChildFile ("Tarnwick-roms.zip"));
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }

    auto p = makeProcessor();
    ASSERT_TRUE (p->proms.allLoaded());
    EXPECT_TRUE (p->promStatus.startsWith ("PROMs loaded"));

    // The archive's load wrote the settings to disk there and then.
    auto onDisk = settingsOnDisk();
    EXPECT_EQ (onDisk->getValue ("promU35"), juce::String (hex (synthetic ("u35.bin"))));
    // The name is the archive's file name, a colon, then the entry's name without its folder.
    EXPECT_EQ (onDisk->getValue ("promU35Name"), "Tarnwick-roms.zip:u35.bin");
}

TEST_F (StartupSearch, InsideAPluginBundleTheBundleAndItsFolderAreSearchedToo)
{
    // X.vst3/Contents/x86_64-linux: the candidates are that folder, X.vst3 and the folder
    // holding X.vst3, searched in this order and to the end.
    const auto holder = root.getChildFile ("plugins");
    const auto bundle = holder.getChildFile ("X.vst3");
    const auto binaryFolder = bundle.getChildFile ("Contents/x86_64-linux");
    ASSERT_TRUE (binaryFolder.createDirectory());

    writeSyntheticSet (binaryFolder.getChildFile ("Tarnwick PROMs"));
    // Contents is not a candidate, so this 0x35 fill must not replace the synthetic U35.
    write (bundle.getChildFile ("Contents/Tarnwick-u35.bin"), filled (256, 0x35)); // not a candidate folder
    write (bundle.getChildFile ("Tarnwick-timing.bin"), filled (256, 0x15));       // replaces the U15 image
    write (holder.getChildFile ("Tarnwick-ads1.bin"), filled (32, 0xad));          // replaces the ADS-1 image

    // Built on the binary folder directly, as the bundle would place the program.
    TarnwickProcessor p (binaryFolder);
    ASSERT_TRUE (p.proms.allLoaded());
    // Later candidates replace earlier ones: the bundle's file beats the binary folder's U15, and
    // the holder's file beats its ADS-1.
    EXPECT_EQ (twktest::bytesOf (p.proms.u15), filled (256, 0x15));
    EXPECT_EQ (twktest::bytesOf (p.proms.u35), synthetic ("u35.bin"));
    EXPECT_EQ (twktest::bytesOf (p.proms.ads1), filled (32, 0xad));
    EXPECT_EQ (p.getSettings()->getValue ("promADS1Name"), "Tarnwick-ads1.bin");
}

TEST (StoredPromValue, DecodesOnlyExactHexDigits)
{
    const std::string hex = juce::String::repeatedString ("a5", 32).toStdString();
    std::vector<uint8_t> expected (32, 0xa5);

    struct Case
    {
        std::string text;
        bool valid;
    };

    // Decoding takes exactly 2n hex digits in either case; blanks, commas, semicolons, tabs and
    // line ends between pairs are skipped, e.g. 6 digits plus 58 more make 64 for 32 bytes.
    for (const auto& [text, valid] : std::vector<Case> {
             { hex, true },
             { juce::String (hex).toUpperCase().toStdString(), true },
             { " a5,A5;\ta5\n" + hex.substr (6) + "\r\n", true },
             { hex.substr (2), false },
             { hex + "0", false },
             { hex.substr (1) + "g", false },
             { "0x" + hex, false },
             { "\xc3\xa9" + hex, false },
             { "", false },
         })
    {
        // Prefilled with 0x11 so a rejected value is seen to leave the buffer untouched.
        std::vector<uint8_t> bytes (32, 0x11);
        EXPECT_EQ (twk::decodePromValue (juce::String::fromUTF8 (text.data(), (int) text.size()), bytes.data(), 32), valid) << text;
        EXPECT_EQ (bytes, valid ? expected : std::vector<uint8_t> (32, 0x11)) << text;
    }

    // Raw bytes 0x80-0xBF, as the framework's reader copies them from an attribute.
    const std::string raw = "00" + std::string (600, '\xb5');
    juce::String value;
    value.appendCharPointer (juce::CharPointer_UTF8 (raw.data()), juce::CharPointer_UTF8 (raw.data() + raw.size()));
    std::vector<uint8_t> bytes (256);
    EXPECT_FALSE (twk::decodePromValue (value, bytes.data(), 256));
}
