/*
 * Checks the synthetic PROM images and the U15 assembler. The committed .bin and .txt files must
 * match the generators byte for byte, the text being parsed by readTextDump. The U15 image is
 * decoded with TimingProgram and its events are compared with the intended sequence, then walked
 * with a small model of the tap counter, strobes and MCL to check each read lands in the next
 * slot. U35 taps must fit 4096 words, ADS1 bit columns must have distinct counts, and assembleU15
 * must round-trip through decode and reject patterns that break the latch rules.
 */
#include "PromAssembler.h"
#include "SyntheticProms.h"
#include "TimingProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace twktest;

namespace
{
/** Reads a reader text dump the way the loader does: each "Address:" key, its %d number,
    then the first eight digit groups between the next "[" and "]", each group giving the
    lowest bit of its first digit. Empty on any failure. */
std::vector<uint8_t> readTextDump (const std::string& text, int count)
{
    // Slots start at -1, so an address that never appears makes the whole result empty.
    std::vector<int> slots (static_cast<size_t> (count), -1);
    size_t pos = 0;
    for (;;)
    {
        const size_t key = text.find ("Address:", pos);
        if (key == std::string::npos)
            break;
        int address = -1;
        // The number follows the 8 characters of "Address:"; a failed scan ends the loop, and the
        // slot check below then decides.
        if (std::sscanf (text.c_str() + key + 8, "%d", &address) != 1)
            break;
        const size_t open = text.find ('[', key + 8);
        if (open == std::string::npos)
            break;
        const size_t close = text.find (']', open);
        if (close == std::string::npos)
            break;

        int value = 0, groups = 0;
        // A digit starts a group only when the character before it is not one, and the group's bit
        // is the lowest bit of that character code, equal to the digit's parity: "7" gives 1, "8"
        // gives 0 and "10" gives 1.
        for (size_t i = open + 1; i < close && groups < 8; ++i)
            if (std::isdigit (static_cast<unsigned char> (text[i])) && ! std::isdigit (static_cast<unsigned char> (text[i - 1])))
                value |= (text[i] & 1) << groups++;
        // Fewer than eight groups or an address outside 0 to count - 1 empties the whole result.
        if (groups < 8 || address < 0 || address >= count)
            return {};
        // A repeated address overwrites the earlier value.
        slots[static_cast<size_t> (address)] = value;
        pos = close;
    }

    std::vector<uint8_t> bytes;
    for (int v : slots)
    {
        if (v < 0)
            return {};
        bytes.push_back (static_cast<uint8_t> (v));
    }
    return bytes;
}

// Compares both committed files for one image with the generator's N bytes.
template <size_t N>
void expectCommitted (const char* name, const std::array<uint8_t, N>& image)
{
    SCOPED_TRACE (name);
    const std::vector<uint8_t> expected (image.begin(), image.end());
    EXPECT_EQ (readFile (promDataDir() + "/" + name + ".bin"), expected);

    const auto dump = readFile (promDataDir() + "/" + name + ".txt");
    // ASSERT stops here, so an empty dump is not parsed.
    ASSERT_FALSE (dump.empty());
    EXPECT_EQ (readTextDump (std::string (dump.begin(), dump.end()), static_cast<int> (N)), expected);
}

bool samePlanes (const TimingProgram::Planes& a, const TimingProgram::Planes& b)
{
    // Byte-for-byte comparison of the two plane sets.
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace

TEST (SyntheticProms, CommittedFilesMatchTheGenerator)
{
    expectCommitted ("u15", buildSyntheticU15());
    expectCommitted ("u35", buildSyntheticU35());
    expectCommitted ("ads1", buildSyntheticAds1());
}

TEST (SyntheticProms, TextDumpReaderFollowsTheDumpRules)
{
    // Groups: first digit's lowest bit only, any non-digit separates, text after the 8th ignored.
    const std::string text = "junk [9]\nAddress: 1 x [1,0 0a0\n0 0 0 1 7 7] Address:0[8 8 8 8 8 8 8 10]";
    // Text before the first key is skipped. Address 1 reads 1, 0, 0, 0 (split by "a"), 0, 0, 0, 1
    // and ignores the 7s, giving 1 + 128 = 129; address 0 reads seven 8s and the 1 of "10", giving
    // 128.
    EXPECT_EQ (readTextDump (text, 2), (std::vector<uint8_t> { 128, 129 }));
    // Only three groups, so the result is empty.
    EXPECT_TRUE (readTextDump ("Address: 0 [1 0 1]", 1).empty());
}

TEST (SyntheticProms, U15PassesTheSequenceTestWithTheIntendedEvents)
{
    using L = SyntheticU15;
    const auto image = buildSyntheticU15();
    TimingProgram t;
    t.decode (image.data());

    // One write cycle, 24 reads and RCCKs, and 8 MCL and MCCK pulses, one per pair of positions.
    EXPECT_EQ (t.writeCycles, 1);
    EXPECT_EQ (t.readCycles, 24);
    EXPECT_EQ (t.rcckCount, 24);
    EXPECT_EQ (t.mclCount, 8);
    EXPECT_EQ (t.mcckCount, 8);
    EXPECT_EQ (t.inputHoldState, L::inputHoldState);
    EXPECT_TRUE (t.hasExpectedSequence());

    // Start events first; then for each position p, RCCK and strobe when p > 0, the MCL and MCCK
    // group for even p below 16 (MCL falls in the same state MCCK rises), and the read; the wrap
    // RCCK and strobe close the frame. The order must match t.events exactly.
    std::vector<std::pair<int, int>> expected { { L::inputHoldState, TimingProgram::inputHold },
                                                { L::tapResetState, TimingProgram::tapReset },
                                                { L::addressStepState, TimingProgram::addressStep },
                                                { L::writeState, TimingProgram::ramCycle } };
    for (int p = 0; p < 24; ++p)
    {
        if (p > 0)
        {
            expected.push_back ({ L::rcckState (p), TimingProgram::rcck });
            expected.push_back ({ L::strobeState (p), TimingProgram::demuxStrobe });
        }
        if (p % 2 == 0 && p < 16)
        {
            expected.push_back ({ L::mclRiseState (p / 2), TimingProgram::mclRise });
            expected.push_back ({ L::mcckRiseState (p / 2), TimingProgram::mclFall });
            expected.push_back ({ L::mcckRiseState (p / 2), TimingProgram::mcckRise });
            expected.push_back ({ L::mcckFallState (p / 2), TimingProgram::mcckFall });
        }
        expected.push_back ({ L::readState (p), TimingProgram::ramCycle });
    }
    expected.push_back ({ L::wrapState, TimingProgram::rcck });
    expected.push_back ({ L::wrapState, TimingProgram::demuxStrobe });

    std::vector<std::pair<int, int>> actual;
    for (const auto& e : t.events)
        actual.push_back ({ e.state, e.type });
    EXPECT_EQ (actual, expected);
}

// Walks the decoded events with the sequencer's tap-position, strobe and MCL rules and checks
// the frame behaves: every read lands in slot p + 1, each pair is loaded before its reads.
TEST (SyntheticProms, U15FrameReadsEveryPositionAndStrobesItIntoTheNextSlot)
{
    const auto image = buildSyntheticU15();
    TimingProgram t;
    t.decode (image.data());

    // position models the tap counter, lastRead the position of the latest read and loadedPair the
    // pair selected at the last MCL rise.
    int position = 0, lastRead = -1, loadedPair = -1;
    bool tapResetHigh = false, converted = false, stepped = false, wrote = false;
    std::vector<int> readOrder, mclPositions, mcckRisePositions, mcckFallPositions;
    std::array<int, 24> slotHolds;
    slotHolds.fill (-1);

    for (const auto& e : t.events)
    {
        switch (e.type)
        {
            // Tap reset forces position 0, and while it is high RCCK does not advance the counter.
            case TimingProgram::tapReset: tapResetHigh = true; position = 0; break;
            case TimingProgram::addressStep:
                tapResetHigh = false;
                stepped = true;
                EXPECT_TRUE (readOrder.empty());
                break;
            case TimingProgram::inputHold: converted = true; break;
            case TimingProgram::rcck:
                if (! tapResetHigh)
                    position = position == 23 ? 0 : position + 1;
                break;
            // RCCK advances the counter before the strobe, so the value read at p is stored in
            // slot p + 1.
            case TimingProgram::demuxStrobe: slotHolds[static_cast<size_t> (position)] = lastRead; break;
            case TimingProgram::mclRise:
                mclPositions.push_back (position);
                // Pair index is position / 2, e.g. position 6 loads pair 3.
                loadedPair = position >> 1;
                break;
            case TimingProgram::mcckRise: mcckRisePositions.push_back (position); break;
            case TimingProgram::mcckFall: mcckFallPositions.push_back (position); break;
            case TimingProgram::ramCycle:
                // The write-hold plane at the event's state separates the write cycle from reads.
                if (t.planes.writeHold[e.state] != 0)
                {
                    EXPECT_TRUE (converted);
                    EXPECT_TRUE (stepped); // write and reads on the same side of the address step
                    wrote = true;
                }
                else
                {
                    EXPECT_FALSE (tapResetHigh);
                    // Only positions 0 to 15 are paired with MCL, so 16 to 23 are not checked
                    // here.
                    if (position < 16)
                    {
                        EXPECT_EQ (loadedPair, position >> 1) << "read at " << position;
                    }
                    lastRead = position;
                    readOrder.push_back (position);
                }
                break;
            default: break;
        }
    }

    EXPECT_TRUE (wrote);
    // After the wrap RCCK the counter is back at 0.
    EXPECT_EQ (position, 0);
    std::vector<int> positions (24);
    for (int p = 0; p < 24; ++p)
        positions[static_cast<size_t> (p)] = p;
    EXPECT_EQ (readOrder, positions);
    for (int p = 0; p < 24; ++p)
        EXPECT_EQ (slotHolds[static_cast<size_t> ((p + 1) % 24)], p) << "slot " << (p + 1) % 24;

    const std::vector<int> pairStarts { 0, 2, 4, 6, 8, 10, 12, 14 };
    EXPECT_EQ (mclPositions, pairStarts);
    EXPECT_EQ (mcckRisePositions, pairStarts);
    EXPECT_EQ (mcckFallPositions, pairStarts);
}

TEST (SyntheticProms, U35TapsStayInsideTheDelayMemory)
{
    const auto u35 = buildSyntheticU35();
    TimingProgram t; // an unnamed U35 file must not pass for a timing program
    t.decode (u35.data());
    EXPECT_FALSE (t.hasExpectedSequence());

    for (int p = 0; p < 15; ++p)
    {
        // Medium taps sit in bytes 0 to 14 and long taps in 16 to 30; the audition taps follow as
        // 16 rows of 8 from byte 128.
        EXPECT_EQ (u35[static_cast<size_t> (p)], syntheticMediumTaps[static_cast<size_t> (p)]);
        EXPECT_EQ (u35[static_cast<size_t> (16 + p)], syntheticLongTaps[static_cast<size_t> (p)]);
        EXPECT_NE (syntheticMediumTaps[static_cast<size_t> (p)], syntheticLongTaps[static_cast<size_t> (p)]);
        // A tap byte times 16 plus the largest offset of 127 must stay below 4096.
        EXPECT_LT (16 * syntheticLongTaps[static_cast<size_t> (p)] + 127, 4096); // even fully modulated
    }
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ (u35[static_cast<size_t> (128 + 8 * k + j)], syntheticAuditionTaps[static_cast<size_t> (k)][static_cast<size_t> (j)]);
}

TEST (SyntheticProms, Ads1ColumnsRunAtDifferentSpeeds)
{
    const auto ads1 = buildSyntheticAds1();
    std::set<int> speeds;
    for (int q = 0; q < 8; ++q)
    {
        // Counts the bytes with bit q set; each count is that column's speed, and a set of size 8
        // means all differ.
        int set = 0;
        for (uint8_t byte : ads1)
            set += (byte >> q) & 1;
        EXPECT_EQ (set, syntheticAds1Speeds[static_cast<size_t> (q)]);
        speeds.insert (set);
    }
    EXPECT_EQ (speeds.size(), 8u);
}

TEST (PromAssembler, DecodingGivesBackTheWantedLines)
{
    // Random patterns that obey the latch rules: latch-B lines move only where latch B
    // loads, tap reset only where latch C loads.
    std::mt19937 rng (1234);
    for (int trial = 0; trial < 200; ++trial)
    {
        U15Lines wanted {};
        // Returns 1 with a chance of about one in oneIn.
        auto bit = [&rng] (int oneIn) { return static_cast<uint8_t> (rng() % static_cast<unsigned> (oneIn) == 0); };
        for (int s = 0; s < 256; ++s)
        {
            // Even trials use a dense write hold (one in 3), odd ones a sparse one (one in 40),
            // moving where the latches load.
            wanted.writeHold[s] = bit (trial % 2 == 0 ? 3 : 40);
            wanted.ramSelect[s] = bit (2);
            wanted.ramClock[s] = bit (2);
        }
        for (uint8_t* line : { wanted.tapReset, wanted.demuxStrobe, wanted.mcck, wanted.rcck, wanted.mcl })
        {
            const bool onC = line == wanted.tapReset;
            // Latch C loads at s when the previous state's write hold is set and latch B when it
            // is clear; tap reset is on C, the other lines on B.
            auto loads = [&wanted, onC] (int s) { return (wanted.writeHold[(s - 1) & 255] != 0) == onC; };
            int start = 0;
            // Starting at the first loading state makes the level carried round the ring agree
            // with the loads; if no state loads, start is 256 and the line stays 0.
            while (start < 256 && ! loads (start))
                ++start;
            uint8_t level = 0; // a latch that never loads stays at 0
            for (int k = 0; k < 256; ++k)
            {
                const int s = (start + k) & 255;
                // A new random level only where the latch loads, so the line holds between loads.
                if (start < 256 && loads (s))
                    level = bit (3);
                line[s] = level;
            }
        }

        const auto image = assembleU15 (wanted);
        TimingProgram t;
        t.decode (image.data());
        ASSERT_TRUE (samePlanes (t.planes, wanted)) << "trial " << trial;
    }

    const auto image = buildSyntheticU15();
    TimingProgram t;
    t.decode (image.data());
    // Re-assembling the decoded synthetic image must reproduce it exactly.
    EXPECT_EQ (assembleU15 (t.planes), image);
}

TEST (PromAssembler, RejectsPatternsTheHardwareCannotMake)
{
    struct Case
    {
        const char* what;
        void (*make) (U15Lines&);
        const char* messagePart;
    };
    // Each case breaks one latch or level rule, and the exception text must contain the named line
    // and state or latch.
    const Case cases[] = {
        { "RCCK rises where latch C loads",
          [] (U15Lines& w) { setHigh (w.writeHold, 10, 2); setHigh (w.rcck, 11, 3); },
          "RCCK in state 11" },
        { "MCL falls where latch C loads",
          [] (U15Lines& w) { setHigh (w.mcl, 250, 6); setHigh (w.writeHold, 255); },
          "MCL in state 0" },
        { "tap reset rises where latch B loads",
          [] (U15Lines& w) { setHigh (w.writeHold, 10); setHigh (w.tapReset, 12, 3); },
          "tap reset in state 12" },
        { "tap reset high with latch C never loading",
          [] (U15Lines& w) { setHigh (w.tapReset, 0, 256); },
          "latch C never loads" },
        { "MCL and tap reset differ with latch B never loading",
          [] (U15Lines& w) { setHigh (w.writeHold, 0, 256); setHigh (w.mcl, 0, 256); },
          "latch B never loads" },
        { "a level that is not 0 or 1", [] (U15Lines& w) { w.ramClock[7] = 2; }, "RAM clock in state 7" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        U15Lines wanted {};
        c.make (wanted);
        try
        {
            assembleU15 (wanted);
            // Reaching this line means assembleU15 accepted the pattern.
            ADD_FAILURE() << "not rejected";
        }
        catch (const std::invalid_argument& e)
        {
            // Any other exception type escapes the catch and fails the test through gtest.
            EXPECT_NE (std::string (e.what()).find (c.messagePart), std::string::npos) << e.what();
        }
    }
}
