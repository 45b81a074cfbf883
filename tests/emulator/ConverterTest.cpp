#include "Emulator.h"
#include "EmulatorRig.h"
#include "PromAssembler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
// A timing program that only holds the input, in state 1 (sub-step 0), so each
// frame converts the loop carry that stands at its start.
std::unique_ptr<Emulator> makeConverterRig()
{
    twktest::U15Lines lines {};
    twktest::setHigh (lines.writeHold, 1);

    PromSet proms;
    proms.u15 = twktest::assembleU15 (lines);
    proms.u15Loaded = proms.u35Loaded = proms.ads1Loaded = true;

    return twktest::makeEmulator (48000.0, proms);
}

// One frame with silent input; with no taps the loop settles straight back to 0 V.
int convertOnce (Emulator& e, double volts)
{
    const float in[5] = {};
    float out[8];
    e.loopCarry = volts;
    e.runFrame (in, out);
    return e.conversionCode;
}

// The converter's level y = (|v| / 10 V) x full-scale code; these find the input
// voltages either side of a decision level exactly.
double largestVoltsNotAbove (const Emulator& e, double level)
{
    auto y = [&e] (double v) { return (v / e.fullScaleVolts) * e.fullScaleCode; };
    double v = level / e.fullScaleCode * e.fullScaleVolts;
    while (y (v) > level)
        v = std::nextafter (v, 0.0);
    while (y (std::nextafter (v, 1e9)) <= level)
        v = std::nextafter (v, 1e9);
    return v;
}

double decisionLevel (const Emulator& e, int g, int n)
{
    return (n * e.segmentSlopes[g] + e.segmentOffsets[g]) + 0.5 * e.segmentSlopes[g];
}
} // namespace

TEST (Converter, SegmentBoundaries)
{
    auto e = makeConverterRig();

    // Top of each segment (mantissa 223) and the code of the next segment just above it.
    struct Case
    {
        int segment;
        int atCode, aboveCode;
    };
    const Case cases[] = { { 0, 0x4DF, 0x502 }, { 1, 0x5DF, 0x608 }, { 2, 0x6DF, 0x70D } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.segment);
        const double at = largestVoltsNotAbove (*e, decisionLevel (*e, c.segment, 223));
        const double above = std::nextafter (at, 1e9);

        EXPECT_EQ (convertOnce (*e, at), c.atCode);
        EXPECT_EQ (convertOnce (*e, above), c.aboveCode);
        EXPECT_EQ (convertOnce (*e, -at), c.atCode & 0x3FF);
        EXPECT_EQ (convertOnce (*e, -above), c.aboveCode & 0x3FF);
    }
}

TEST (Converter, ZeroInputQuietAndToggling)
{
    auto e = makeConverterRig();
    EXPECT_EQ (convertOnce (*e, 0.0), 0x400);
    EXPECT_EQ (convertOnce (*e, -0.0), 0x400);
    EXPECT_EQ (convertOnce (*e, -1e-4), 0x000); // nearest level is mantissa 0 of the negative side
    EXPECT_EQ (e->peakBits, 0);

    // Toggling: each conversion sees the 20 uV idle noise of sub-step 0, the first
    // four of the frame's 128 draws, and lands on mantissa 1 with the noise's sign.
    e->params.converterToggling = true;
    uint32_t state = 0x12345678u;
    int positive = 0, negative = 0;
    for (int frame = 0; frame < 64; ++frame)
    {
        double u[4];
        for (int draw = 0; draw < 128; ++draw)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            if (draw < 4)
                u[draw] = state / 4294967296.0;
        }
        const double noise = ((u[0] - 0.5) + (u[1] - 0.5) + (u[2] - 0.5) + (u[3] - 0.5)) * 2e-5 * 1.7320508;

        const int code = convertOnce (*e, 0.0);
        EXPECT_EQ (code, noise >= 0 ? 0x401 : 0x001) << "frame " << frame;
        (noise >= 0 ? positive : negative) += 1;
    }
    EXPECT_GT (positive, 10);
    EXPECT_GT (negative, 10);
    EXPECT_EQ (e->noiseState, state);
    EXPECT_EQ (e->peakBits, 0);

    // Without the decision offset a small input reaches mantissa 1; with it, 0.
    EXPECT_EQ (convertOnce (*e, 0.4e-3), 0x401);
    e->params.converterToggling = false;
    EXPECT_EQ (convertOnce (*e, 0.4e-3), 0x400);
}

TEST (Converter, OverloadZoneAndPeakBits)
{
    struct Case
    {
        int segment, mantissa, peakBits;
    };
    const Case cases[] = {
        { 0, 200, 0 },
        { 1, 10, PeakBits::minus30 },
        { 2, 10, PeakBits::minus30 | PeakBits::minus15 },
        { 3, 251, PeakBits::minus30 | PeakBits::minus15 | PeakBits::minus6 },
        { 3, 252, PeakBits::minus30 | PeakBits::minus15 | PeakBits::minus6 | PeakBits::limit },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mantissa);
        auto e = makeConverterRig();
        const double level = c.mantissa * e->segmentSlopes[c.segment] + e->segmentOffsets[c.segment];
        const double volts = level / e->fullScaleCode * e->fullScaleVolts;
        EXPECT_EQ (convertOnce (*e, volts), 0x400 | c.segment << 8 | c.mantissa);
        EXPECT_EQ (e->peakBits, c.peakBits);
    }
}

TEST (Converter, FullScaleAndPeakHoldOf1600Frames)
{
    auto e = makeConverterRig();
    EXPECT_EQ (convertOnce (*e, 10.0), 0x7FF);
    EXPECT_EQ (e->peakBits, 0xF);

    // Beyond full scale clips to the top code.
    EXPECT_EQ (convertOnce (*e, 25.0), 0x7FF);
    EXPECT_EQ (convertOnce (*e, -25.0), 0x3FF);

    // The last trigger's frame and the 1599 after it show the bits.
    for (int frame = 1; frame < 1600; ++frame)
    {
        ASSERT_EQ (convertOnce (*e, 0.0), 0x400);
        ASSERT_EQ (e->peakBits, 0xF) << "frame " << frame;
    }
    convertOnce (*e, 0.0);
    EXPECT_EQ (e->peakBits, 0);

    // A lower peak later restarts only its own bits.
    convertOnce (*e, 2.0); // segment 2
    EXPECT_EQ (e->peakBits, PeakBits::minus30 | PeakBits::minus15);
}

TEST (Converter, DacTableEnds)
{
    Emulator e;
    EXPECT_EQ (e.dacTable[0x400], 0.0f);
    EXPECT_FALSE (std::signbit (e.dacTable[0x400]));
    EXPECT_EQ (e.dacTable[0], 0.0f);
    EXPECT_TRUE (std::signbit (e.dacTable[0]));
    EXPECT_EQ (e.dacTable[0x7FF], 10.0f);
    EXPECT_EQ (e.dacTable[0x3FF], -10.0f);

    // Segment 1 starts inside segment 0: its mantissa 0 sits at 211.9 code units.
    EXPECT_FLOAT_EQ (e.dacTable[0x500], (float) (211.90536385625367 / 6980.445985461785 * 10.0));
    EXPECT_GT (e.dacTable[0x4FF], e.dacTable[0x500]);
}
