#include "Emulator.h"
#include "EmulatorRig.h"
#include "PromAssembler.h"
#include "SyntheticProms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
std::unique_ptr<Emulator> makeEmulator (const PromSet& proms) { return twktest::makeEmulator (48000.0, proms); }

PromSet promsWith (const twktest::U15Lines& lines, const std::array<uint8_t, 32>& ads1 = {})
{
    PromSet proms = twktest::syntheticProms();
    proms.u15 = twktest::assembleU15 (lines);
    proms.ads1 = ads1;
    return proms;
}

void runFrame (Emulator& e)
{
    const float in[5] = {};
    float out[8];
    e.runFrame (in, out);
}

// The synthetic timing program's control lines, recovered by decoding its image.
twktest::U15Lines syntheticLines()
{
    TimingProgram t;
    t.decode (twktest::buildSyntheticU15().data());
    return t.planes;
}
} // namespace

TEST (Frame, TapResetHoldsOffRcckAndStepsTheWriteAddress)
{
    // Tap reset high in states 10-20 (latch C loads after write/hold in 9 and 20);
    // RCCK rises at 15, inside it, and at 30, after it.
    twktest::U15Lines lines {};
    twktest::setHigh (lines.writeHold, 9);
    twktest::setHigh (lines.writeHold, 20);
    twktest::setHigh (lines.tapReset, 10, 11);
    twktest::setHigh (lines.rcck, 15, 2);
    twktest::setHigh (lines.rcck, 30, 2);
    auto e = makeEmulator (promsWith (lines));

    e->tapPosition = 5;
    e->mclHigh = true;
    e->modCounters[0] = 42;
    runFrame (*e);
    EXPECT_EQ (e->tapPosition, 1);
    EXPECT_FALSE (e->tapResetHigh);
    EXPECT_EQ (e->writeAddress, 4095);
    EXPECT_EQ (e->modValue, 42); // loaded at the tap reset while MCL was high, and by the RCCK to 1

    runFrame (*e);
    EXPECT_EQ (e->tapPosition, 1);
    EXPECT_EQ (e->writeAddress, 4094);
}

TEST (Frame, RcckSteppingAndModulationLoads)
{
    twktest::U15Lines lines {};
    twktest::setHigh (lines.rcck, 40, 2);
    auto e = makeEmulator (promsWith (lines));
    for (int q = 0; q < 8; ++q)
        e->modCounters[q] = (uint8_t) (11 * (q + 1));

    struct Case
    {
        int from;
        bool mcl;
        int to, modValue, modDirection;
    };
    const Case cases[] = {
        { 23, false, 0, 77, 0 },  // wraps
        { 23, true, 0, 11, 0 },   // wraps and loads pair 0
        { 15, true, 16, 0, 1 },   // audition positions clear the modulation
        { 20, false, 21, 0, 1 },
        { 0, true, 1, 11, 0 },    // value only; the direction stays
        { 3, true, 4, 33, 0 },
        { 5, false, 6, 77, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from);
        e->tapPosition = c.from;
        e->mclHigh = c.mcl;
        e->modValue = 77;
        e->modDirection = 0;
        runFrame (*e);
        EXPECT_EQ (e->tapPosition, c.to);
        EXPECT_EQ (e->modValue, c.modValue);
        EXPECT_EQ (e->modDirection, c.modDirection);
    }
}

TEST (Frame, McckFallAtAuditionPositionsResetsPair)
{
    twktest::U15Lines lines {};
    twktest::setHigh (lines.mcck, 40, 2);
    auto e = makeEmulator (promsWith (lines, { 0xFF }));
    e->writeAddress = 31; // a stepping frame, but not at these positions

    for (int p : { 16, 18, 21, 23 })
    {
        SCOPED_TRACE (p);
        const int q = (p >> 1) & 7;
        e->tapPosition = p;
        e->modCounters[q] = 99;
        e->modDirections[q] = 0;
        e->modValue = 5;
        e->modStepped = 1;
        runFrame (*e);
        EXPECT_EQ (e->modCounters[q], 0);
        EXPECT_EQ (e->modDirections[q], 1);
        EXPECT_EQ (e->modValue, 5);
        EXPECT_EQ (e->modStepped, 0);
    }
}

TEST (Frame, ModulationStepsOnlyWhenWriteAddressEndsIn31)
{
    // MCL high 40-50 loads pair 1 (position 2); MCCK rises at 44 and falls at 46.
    twktest::U15Lines lines {};
    twktest::setHigh (lines.mcl, 40, 11);
    twktest::setHigh (lines.mcck, 44, 2);

    struct Case
    {
        int writeAddress;
        uint8_t ads1Bit; // bit 1 of the ADS-1 byte for the address, else 0
        int count, direction;
        int newCount, newDirection, stepped;
    };
    const Case cases[] = {
        { 31, 2, 10, 1, 11, 1, 1 },   { 30, 2, 10, 1, 10, 1, 0 },   { 31, 0, 10, 1, 10, 1, 0 },
        { 63, 2, 10, 1, 11, 1, 1 },   { 31, 2, 10, 0, 9, 0, 1 },    { 31, 2, 126, 1, 127, 1, 1 },
        { 30, 2, 127, 1, 127, 0, 0 }, { 30, 2, 0, 0, 0, 1, 0 },     { 30, 2, 64, 0, 64, 0, 0 },
        { 4095, 2, 3, 0, 2, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.writeAddress << " " << c.count << " " << c.direction);
        std::array<uint8_t, 32> ads1 {};
        ads1[(size_t) ((c.writeAddress >> 5) & 31)] = c.ads1Bit;
        ads1[(size_t) (((c.writeAddress >> 5) + 1) & 31)] = 0xFF; // a neighbouring byte must not count
        auto e = makeEmulator (promsWith (lines, ads1));
        e->writeAddress = (uint16_t) c.writeAddress;
        e->tapPosition = 2;
        e->modCounters[1] = (uint8_t) c.count;
        e->modDirections[1] = (uint8_t) c.direction;
        runFrame (*e);
        EXPECT_EQ (e->modCounters[1], c.newCount);
        EXPECT_EQ (e->modDirections[1], c.newDirection);
        EXPECT_EQ (e->modStepped, c.stepped);
    }
}

TEST (Frame, StrobesOutsideTheReverbSlotsLeaveReverbSum)
{
    // A strobe in state 0 stores +10 V (code 0x7FF) into the slot of the position;
    // the reverb return of the same frame shows whether reverbSum moved.
    twktest::U15Lines lines {};
    twktest::setHigh (lines.demuxStrobe, 0);

    for (int p : { 0, 1, 8, 15, 16, 20, 23 })
    {
        SCOPED_TRACE (p);
        auto e = makeEmulator (promsWith (lines));
        e->tapPosition = p;
        e->readData = 0x7FF;
        const uint32_t strobes = e->strobeCount;
        runFrame (*e);

        EXPECT_EQ (e->heldValues[p], 10.0f);
        EXPECT_EQ (e->strobeCount, strobes + 1);
        EXPECT_EQ (e->tapSumMarker, e->strobeCount);
        const bool reverbSlot = p >= 1 && p <= 15;
        EXPECT_EQ (e->reverbSum, reverbSlot ? 10.0 : 0.0);
        const double returnMean = -0.06404255319148937 * 10.0;
        EXPECT_DOUBLE_EQ (e->dcTrackers[0].value, reverbSlot ? returnMean * e->dcTrackers[0].rate : 0.0);
    }
}

TEST (Frame, NoTimingProgramDoesNothingDigital)
{
    PromSet proms = twktest::syntheticProms();
    proms.u15 = {};
    auto e = makeEmulator (proms);
    const float in[5] = { 3, -3, 3, -3, 3 };
    float out[8];
    for (int i = 0; i < 200; ++i)
        e->runFrame (in, out);

    EXPECT_EQ (e->conversionCode, 0x400);
    EXPECT_EQ (e->readData, 0x400);
    EXPECT_EQ (e->strobeCount, 0u);
    EXPECT_EQ (e->writeAddress, 0);
    EXPECT_EQ (e->peakBits, 0);
    EXPECT_TRUE (std::all_of (std::begin (e->heldValues), std::end (e->heldValues), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (std::begin (e->delayRam), std::end (e->delayRam), [] (uint16_t w) { return w == 0; }));
    EXPECT_TRUE (std::all_of (out, out + 8, [] (float v) { return v == 0.0f; }));
}

TEST (Frame, SyntheticFrameConvertsOnceWritesOnceAndReads24Taps)
{
    auto e = makeEmulator (twktest::syntheticProms());
    std::fill (std::begin (e->delayRam), std::end (e->delayRam), uint16_t { 0x7FF });
    e->loopCarry = 5.0;
    runFrame (*e);

    // The one conversion, in sub-step 0, takes the loop carry standing at frame
    // start (5 V: segment 2, mantissa 222); the one write stores it after the address step.
    EXPECT_EQ (e->conversionCode, 0x6DE);
    EXPECT_EQ (e->peakBits, PeakBits::minus30 | PeakBits::minus15);
    EXPECT_EQ (e->writeAddress, 4095);
    int changed = 0;
    for (int a = 0; a < 4096; ++a)
        changed += e->delayRam[a] != 0x7FF ? 1 : 0;
    EXPECT_EQ (changed, 1);
    EXPECT_EQ (e->delayRam[4095], 0x6DE);

    // 24 reads, each strobed into the slot after its position; none reaches the new word.
    EXPECT_EQ (e->strobeCount, 24u);
    for (int slot = 0; slot < 24; ++slot)
        EXPECT_EQ (e->heldValues[slot], 10.0f) << slot;
    EXPECT_EQ (e->reverbSum, 150.0);
    for (int p = 16; p < 24; ++p)
        EXPECT_EQ (e->modOffsets[p], 0);
    EXPECT_EQ (e->tapPosition, 0);
}

namespace
{
struct Variant
{
    const char* name;
    twktest::U15Lines lines;
    int shift; // frames added to 16 x M + N
};

// A code written in frame 0 comes back through each tap in the frame whose read at
// that tap has 16 x M + N + shift frames of delay, N being that read's modulation.
void expectImpulseThroughEveryTap (const Variant& v, bool reverbLong, int program)
{
    SCOPED_TRACE (testing::Message() << v.name << " long " << reverbLong << " program " << program);

    PromSet proms = twktest::syntheticProms();
    proms.u15 = twktest::assembleU15 (v.lines);
    auto e = makeEmulator (proms);
    e->params.feedback = 0.0f; // gRev 0: the loop carries nothing after the impulse
    e->params.reverbLong = reverbLong;
    e->params.program = program;
    e->params.echoDelay = 100;
    e->snapParameters();

    int M[24];
    for (int p = 0; p < 15; ++p)
        M[p] = (reverbLong ? twktest::syntheticLongTaps : twktest::syntheticMediumTaps)[(size_t) p];
    M[15] = 100;
    for (int p = 16; p < 24; ++p)
        M[p] = twktest::syntheticAuditionTaps[(size_t) program][(size_t) (p - 16)];

    // Frame 0 writes one word; the impulse is put in its place.
    const float in[5] = {};
    float out[8];
    e->runFrame (in, out);
    const auto written = std::find_if (std::begin (e->delayRam), std::end (e->delayRam), [] (uint16_t w) { return w != 0; });
    ASSERT_NE (written, std::end (e->delayRam));
    ASSERT_EQ (std::count (std::begin (e->delayRam), std::end (e->delayRam), 0), 4095);
    const uint16_t code = 0x6AB;
    *written = code;
    const float impulse = e->dacTable[code];

    int seen[24] = {};
    const int lastFrame = 16 * *std::max_element (M, M + 24) + 127 + 2;
    for (int frame = 1; frame <= lastFrame; ++frame)
    {
        e->runFrame (in, out);
        for (int p = 0; p < 24; ++p)
        {
            const int delay = 16 * M[p] + e->modOffsets[p] + v.shift;
            const float held = e->heldValues[(p + 1) % 24];
            if (frame == delay)
            {
                ASSERT_EQ (held, impulse) << "tap " << p << " frame " << frame;
                ++seen[p];
            }
            else
            {
                ASSERT_EQ (held, 0.0f) << "tap " << p << " frame " << frame;
            }
        }
    }
    for (int p = 0; p < 24; ++p)
        EXPECT_GE (seen[p], 1) << "tap " << p;
}
} // namespace

TEST (Frame, ImpulseReturnsThroughEachTapAfterItsDelay)
{
    using L = twktest::SyntheticU15;
    const auto synthetic = syntheticLines();

    // Write before the address step, reads after it: one frame less.
    auto readAfter = synthetic;
    twktest::setHigh (readAfter.writeHold, 6, 2);
    std::fill (std::begin (readAfter.tapReset), std::end (readAfter.tapReset), uint8_t { 0 });
    twktest::setHigh (readAfter.tapReset, 6, 2);

    // Reads before the address step and the write after it, late in the frame: one frame more.
    auto writeAfter = synthetic;
    std::fill (std::begin (writeAfter.writeHold), std::end (writeAfter.writeHold), uint8_t { 0 });
    std::fill (std::begin (writeAfter.tapReset), std::end (writeAfter.tapReset), uint8_t { 0 });
    std::fill (std::begin (writeAfter.ramSelect), std::end (writeAfter.ramSelect), uint8_t { 0 });
    std::fill (std::begin (writeAfter.ramClock), std::end (writeAfter.ramClock), uint8_t { 0 });
    twktest::setHigh (writeAfter.writeHold, 204, 5);
    twktest::setHigh (writeAfter.tapReset, 205, 2);
    for (int p = 0; p < 24; ++p)
    {
        twktest::setHigh (writeAfter.ramSelect, L::readState (p) - 1, 2);
        twktest::setHigh (writeAfter.ramClock, L::readState (p));
    }
    twktest::setHigh (writeAfter.ramSelect, 207, 2);
    twktest::setHigh (writeAfter.ramClock, 208);

    const Variant variants[] = {
        { "synthetic", synthetic, 0 },
        { "read after address step", readAfter, -1 },
        { "write after address step", writeAfter, 1 },
    };
    for (const auto& v : variants)
    {
        TimingProgram t;
        t.decode (twktest::assembleU15 (v.lines).data());
        ASSERT_TRUE (t.hasExpectedSequence()) << v.name;
        expectImpulseThroughEveryTap (v, false, 0);
    }
    expectImpulseThroughEveryTap (variants[0], true, 9);
    expectImpulseThroughEveryTap (variants[0], false, 15);
}
