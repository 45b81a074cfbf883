/*
 * Tests of parsePromImage, which classifies one image's bytes into a slot and stores them.
 * expectSlot snapshots the slots, seeds the log and checks four things: the result, exactly one
 * appended line, the chosen slot's bytes, and every other slot left as it was. expectFailure
 * checks the single reason line, that every slot is unchanged and that no settings key was
 * written. Slot indexes displayNames and keys, and none stands for a rejected input.
 */
#include "PromTestSupport.h"

using twktest::PromProcessorTest;

namespace
{
// The order must match displayNames and keys, which are indexed by these values.
enum Slot
{
    u15,
    u35,
    ads1,
    none
};

const char* const displayNames[] = { "U15 timing", "U35 delay", "ADS-1 modulation" };
const char* const keys[] = { "promU15", "promU35", "promADS1" };

std::vector<uint8_t> slotBytes (const PromSet& set, int slot)
{
    // Any value other than u15 or u35 yields the ADS-1 image.
    if (slot == u15)
        return twktest::bytesOf (set.u15);
    if (slot == u35)
        return twktest::bytesOf (set.u35);
    return twktest::bytesOf (set.ads1);
}

bool slotLoaded (const PromSet& set, int slot)
{
    return slot == u15 ? set.u15Loaded : slot == u35 ? set.u35Loaded : set.ads1Loaded;
}

class PromParser : public PromProcessorTest
{
protected:
    /** Parses the bytes and checks the one log line and which slot took them. */
    void expectSlot (const juce::String& name, const std::vector<uint8_t>& bytes, Slot expected)
    {
        SCOPED_TRACE (name);
        // A copy, so the untouched slots can be compared with their state before the parse.
        const auto before = processor->proms;
        juce::String log ("earlier line\n");
        const bool ok = processor->parsePromImage (name, reinterpret_cast<const char*> (bytes.data()), bytes.size(), log);

        // ASSERT stops this call on a mismatch, so the line and slot checks run only when the
        // outcome is right.
        ASSERT_EQ (ok, expected != none);

        if (expected == none)
            return;

        // The earlier line survives, so the parser appends to the log instead of replacing it.
        EXPECT_EQ (log, "earlier line\n" + name + " -> " + displayNames[expected] + "\n");

        for (int slot = 0; slot < 3; ++slot)
        {
            if (slot == expected)
            {
                EXPECT_TRUE (slotLoaded (processor->proms, slot));
                EXPECT_EQ (slotBytes (processor->proms, slot), imageOf (bytes, slot));
            }
            else
            {
                EXPECT_EQ (slotLoaded (processor->proms, slot), slotLoaded (before, slot));
                EXPECT_EQ (slotBytes (processor->proms, slot), slotBytes (before, slot));
            }
        }
    }

    /** What a slot should hold after parsing `bytes`: raw images as they are, dumps as read. */
    static std::vector<uint8_t> imageOf (const std::vector<uint8_t>& bytes, int slot)
    {
        // A raw image is 32 bytes for ADS-1 and 256 for the other slots. A different size means a
        // dump, and only the ADS-1 dump's result is given here.
        const size_t size = slot == ads1 ? 32 : 256;

        if (bytes.size() == size)
            return bytes;

        return slot == ads1 ? synthetic ("ads1.bin") : std::vector<uint8_t>();
    }

    void expectFailure (const juce::String& name, const std::vector<uint8_t>& bytes, const juce::String& reason)
    {
        SCOPED_TRACE (name);
        const auto before = processor->proms;
        juce::String log;

        EXPECT_FALSE (processor->parsePromImage (name, reinterpret_cast<const char*> (bytes.data()), bytes.size(), log));
        EXPECT_EQ (log, name + ": not a PROM image (" + reason + ")\n");

        for (int slot = 0; slot < 3; ++slot)
        {
            EXPECT_EQ (slotLoaded (processor->proms, slot), slotLoaded (before, slot));
            EXPECT_EQ (slotBytes (processor->proms, slot), slotBytes (before, slot));
        }

        // None of the three slot keys may exist after a failure.
        for (auto* key : keys)
            EXPECT_FALSE (processor->getSettings()->containsKey (key));
    }
};

std::vector<uint8_t> toBytes (const std::string& s)
{
    return { s.begin(), s.end() };
}
} // namespace

TEST_F (PromParser, SyntheticImagesAndDumpsLandInTheirSlots)
{
    expectSlot ("u15.bin", synthetic ("u15.bin"), u15);
    expectSlot ("u35.bin", synthetic ("u35.bin"), u35);
    expectSlot ("ads1.bin", synthetic ("ads1.bin"), ads1);

    // A complete dump yields the same bytes as the raw image it was made from.
    for (const char* stem : { "u15", "u35", "ads1" })
    {
        // Cleared so the check sees only what this dump loaded.
        processor->proms = {};
        const auto dump = synthetic ((std::string (stem) + ".txt").c_str());
        const auto raw = synthetic ((std::string (stem) + ".bin").c_str());
        juce::String log;
        ASSERT_TRUE (processor->parsePromImage (juce::String (stem) + ".txt", reinterpret_cast<const char*> (dump.data()),
                                                dump.size(), log));
        const int slot = std::string (stem) == "u15" ? u15 : std::string (stem) == "u35" ? u35 : ads1;
        EXPECT_TRUE (slotLoaded (processor->proms, slot));
        EXPECT_EQ (slotBytes (processor->proms, slot), raw) << stem;
    }
}

TEST_F (PromParser, RecognitionOrder)
{
    // Exactly 256 bytes are a raw image even when they are a readable dump of 32 addresses.
    auto dump32 = synthetic ("ads1.txt");
    ASSERT_GT (dump32.size(), 256u);
    std::vector<uint8_t> text256 (256, ' ');
    std::string shortDump;
    // Stops once 200 characters are built, so the dump fits in the 256 blanks.
    for (int a = 0; a < 32 && shortDump.size() < 200; ++a)
        shortDump += "Address:" + std::to_string (a) + "[1 1 1 1 1 1 1 1]";
    std::copy (shortDump.begin(), shortDump.end(), text256.begin());
    // The size makes it a raw image, and the U35 marker in the name picks the slot.
    expectSlot ("u35-dump.txt", text256, u35);

    // Exactly 32 bytes are always the ADS-1 image, text included.
    const auto text32 = toBytes ("Address: 0 [1 1 1 1 1 1 1 1]    ");
    ASSERT_EQ (text32.size(), 32u);
    // The name's U15 marker does not matter here: 32 bytes always go to ADS-1.
    expectSlot ("u15.txt", text32, ads1);

    // A 32-address dump is read after the 256-address reading has failed.
    processor->proms = {};
    juce::String log;
    // More than 256 bytes and named u15, yet it lands in ADS-1 because only the 32-address reading
    // succeeds.
    ASSERT_TRUE (processor->parsePromImage ("u15.txt", reinterpret_cast<const char*> (dump32.data()), dump32.size(), log));
    EXPECT_EQ (log, "u15.txt -> ADS-1 modulation\n");
    EXPECT_TRUE (processor->proms.ads1Loaded);
    EXPECT_FALSE (processor->proms.u15Loaded);
}

TEST_F (PromParser, FailuresNameOneReasonAndChangeNothing)
{
    expectFailure ("empty.bin", {}, "size 0 bytes, expected a 256-byte image or a reader text dump");
    expectFailure ("odd.bin", std::vector<uint8_t> (100, 0xaa),
                   "size 100 bytes, expected a 256-byte image or a reader text dump");
    expectFailure ("bad.txt", toBytes ("Address: 0 [1 0 1]\n"), "malformed line in text dump");

    // A dump that reaches past address 31 fails the 32-address reading as malformed; the
    // 256-address reading's reason is the one reported.
    const auto dump256 = synthetic ("u15.txt");
    const std::string whole (dump256.begin(), dump256.end());
    // Cutting from the last "Address:" onward removes address 255, and that gap is the reason
    // reported.
    expectFailure ("u15-cut.txt", toBytes (whole.substr (0, whole.rfind ("Address:"))),
                   "text dump is missing address 255");

    // A null pointer with no bytes is a valid empty input.
    juce::String log;
    // Passing nullptr with size 0 is rejected like any empty input, with the same size reason.
    EXPECT_FALSE (processor->parsePromImage ("null", nullptr, 0, log));
    EXPECT_EQ (log, "null: not a PROM image (size 0 bytes, expected a 256-byte image or a reader text dump)\n");
}

TEST_F (PromParser, NameMarkersDecideBeforeTheSequenceTest)
{
    const auto timing = synthetic ("u15.bin"); // passes the sequence test
    const auto delay = synthetic ("u35.bin");  // fails it

    struct Case
    {
        const char* name;
        const std::vector<uint8_t>* bytes;
        Slot slot;
    };

    const Case cases[] = {
        { "u15.bin", &delay, u15 },
        { "timing_u35.bin", &delay, u15 }, // TIMING is tested before U35
        { "rom-11_3.bin", &delay, u15 },
        { "x0011y", &delay, u15 },
        { "U35.BIN", &timing, u35 },
        { "Delay table", &timing, u35 },
        { "rom-12_1.bin", &timing, u35 },
        { "0012.rom", &timing, u35 },
        { "Tarnwick-U15-roms.zip:table.bin", &delay, u15 }, // the whole name counts
        { "rom.bin", &timing, u15 },                        // no marker: the sequence test decides
        { "rom.bin", &delay, u35 },
    };

    for (const auto& c : cases)
    {
        // Cleared for each case so only the slot the name selects can differ.
        processor->proms = {};
        expectSlot (c.name, *c.bytes, c.slot);
    }
}

TEST_F (PromParser, SettingsHoldLowerCaseHexAndTheName)
{
    auto* settings = processor->getSettings();
    const auto timing = synthetic ("u15.bin");
    const auto table = synthetic ("ads1.bin");

    expectSlot ("first-u15.bin", timing, u15);
    expectSlot ("ads1.bin", table, ads1);
    EXPECT_EQ (settings->getValue ("promU15"), juce::String (hex (timing)));
    EXPECT_EQ (settings->getValue ("promU15Name"), "first-u15.bin");
    // 32 bytes give 64 hex digits, two per byte.
    EXPECT_EQ (settings->getValue ("promADS1").length(), 64);
    EXPECT_EQ (settings->getValue ("promADS1"), juce::String (hex (table)));
    EXPECT_EQ (settings->getValue ("promADS1Name"), "ads1.bin");
    // No U35 image was parsed, so its key was never written.
    EXPECT_FALSE (settings->containsKey ("promU35"));

    // A second image for the slot replaces both entries.
    std::vector<uint8_t> other (256);
    // Every byte is 0xf0 or above, so each begins with the hex letter f, and the lower-case check
    // has letters to test.
    for (size_t i = 0; i < other.size(); ++i)
        other[i] = static_cast<uint8_t> (0xf0 + (i & 15));
    expectSlot ("roms.zip:U15", other, u15);
    EXPECT_EQ (settings->getValue ("promU15"), juce::String (hex (other)));
    // 256 bytes give 512 hex digits.
    EXPECT_EQ (settings->getValue ("promU15").length(), 512);
    EXPECT_EQ (settings->getValue ("promU15Name"), "roms.zip:U15");
}
