/*
 * Checks the one-line PROM status text that updatePromStatus builds from the processor's loaded
 * flags and images. When an image is missing, the text lists the missing parts; when all are
 * loaded, it gives each image's hash as eight hex digits. A U15 image that fails its sequence test
 * adds a warning. The text changes only when updatePromStatus runs.
 */
#include "PromTestSupport.h"

using twktest::PromTest;

namespace
{
class PromStatus : public PromTest
{
};

// 32-bit FNV-1a over the bytes, an independent reference for hashImage; the next test checks that
// the two agree on 32 zero bytes.
uint32_t fnv1a (const std::vector<uint8_t>& bytes)
{
    uint32_t h = 0x811c9dc5u;

    for (auto b : bytes)
        h = (h ^ b) * 0x01000193u;

    return h;
}
} // namespace

TEST_F (PromStatus, NamesTheMissingImages)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->promStatus, "missing PROM: U15 timing, U35 delay, ADS-1 modulation  (direct path only)");

    // Setting flags alone changes the missing list, whose entries keep the order U15, U35, ADS-1.
    p->proms.u15Loaded = p->proms.u35Loaded = true;
    p->updatePromStatus();
    EXPECT_EQ (p->promStatus, "missing PROM: ADS-1 modulation  (direct path only)");

    p->proms.u15Loaded = false;
    p->updatePromStatus();
    EXPECT_EQ (p->promStatus, "missing PROM: U15 timing, ADS-1 modulation  (direct path only)");
}

TEST_F (PromStatus, ZeroImagesShowPaddedHashesAndTheSequenceWarning)
{
    EXPECT_EQ (fnv1a (std::vector<uint8_t> (32, 0)), 0x0b2ae445u);
    EXPECT_EQ (TarnwickProcessor::hashImage (std::vector<uint8_t> (32, 0).data(), 32), 0x0b2ae445u);

    auto p = makeProcessor();
    // Cleared images are all zeros, so U15 and U35 show one hash, and the all-zero U15 image fails
    // the sequence test.
    p->proms = {};
    p->proms.u15Loaded = p->proms.u35Loaded = p->proms.ads1Loaded = true;
    p->updatePromStatus();
    EXPECT_EQ (p->promStatus, "PROMs loaded  U15 e6a1d1c5  U35 e6a1d1c5  ADS-1 0b2ae445  (U15: unexpected sequence)");
}

TEST_F (PromStatus, WorkingSetHasNoWarning)
{
    auto p = makeProcessor();
    p->proms = twktest::syntheticProms();
    p->updatePromStatus();

    // Pads each hash to eight digits so the expected text matches whatever the synthetic images
    // hash to.
    const auto padded = [] (uint32_t h) { return juce::String::toHexString (h).paddedLeft ('0', 8); };
    EXPECT_EQ (p->promStatus, "PROMs loaded  U15 " + padded (fnv1a (synthetic ("u15.bin"))) + "  U35 "
                                  + padded (fnv1a (synthetic ("u35.bin"))) + "  ADS-1 "
                                  + padded (fnv1a (synthetic ("ads1.bin"))));

    // Swapping the 256-byte images makes the timing program fail its sequence test.
    std::swap (p->proms.u15, p->proms.u35);
    p->updatePromStatus();
    EXPECT_TRUE (p->promStatus.endsWith ("  (U15: unexpected sequence)"));
}

TEST_F (PromStatus, StaysUntilRecomputed)
{
    // The parser stores images but leaves the status to its caller.
    auto p = makeProcessor();
    const auto before = p->promStatus;
    const auto table = synthetic ("ads1.bin");
    juce::String log;
    ASSERT_TRUE (p->parsePromImage ("ads1.bin", reinterpret_cast<const char*> (table.data()), table.size(), log));
    // The parse succeeded, yet the text is still the one the constructor set.
    EXPECT_EQ (p->promStatus, before);
}
