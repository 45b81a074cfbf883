/*
 * Builds 300 random PROM sets, each with random parameters and a sample rate picked from five, and
 * renders about 20 ms of noise through it. After each render the test checks that every output
 * sample is finite and inside the scaled output rail, and that the emulator's counters, codes and
 * filter states lie in their ranges. A fixed seed makes any failing set repeatable from its traced
 * index, and the loop stops after the first set with a failure.
 */
#include "Emulator.h"
#include "EmulatorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Whatever the images hold, the model must stay finite, in range and within
// the output rails. Each set runs only briefly so this stays quick under the
// sanitizers too.

namespace
{
// isfinite is tested first so NaN and infinities fail outright instead of relying on how they
// compare with the limit.
bool finiteWithin (double v, double limit) { return std::isfinite (v) && std::abs (v) <= limit; }

// Uses EXPECT rather than ASSERT so one render reports every field that is out of range, not just
// the first.
void expectStateInBounds (const Emulator& e)
{
    EXPECT_TRUE (finiteWithin (e.loopCarry, 13.5));
    EXPECT_TRUE (std::isfinite (e.converterInput));
    EXPECT_GE (e.conversionCode, 0);
    EXPECT_LT (e.conversionCode, 2048);
    EXPECT_GE (e.readData, 0);
    EXPECT_LT (e.readData, 2048);
    EXPECT_LT (e.writeAddress, 4096);
    EXPECT_GE (e.tapPosition, 0);
    EXPECT_LE (e.tapPosition, 23);
    EXPECT_GE (e.modValue, 0);
    EXPECT_LE (e.modValue, 255);
    EXPECT_LE (e.modDirection, 1);
    EXPECT_LE (e.modStepped, 1);
    for (int q = 0; q < 8; ++q)
    {
        EXPECT_LE (e.modCounters[q], 127);
        EXPECT_LE (e.modDirections[q], 1);
    }
    for (int p = 0; p < 24; ++p)
    {
        EXPECT_TRUE (finiteWithin (e.heldValues[p], e.fullScaleVolts)) << p;
        EXPECT_GE (e.modOffsets[p], 0);
        EXPECT_LE (e.modOffsets[p], 127);
    }
    // Allows fifteen held values at full scale at once, plus a small margin for rounding in the
    // running sum.
    EXPECT_TRUE (finiteWithin (e.reverbSum, 15 * e.fullScaleVolts + 1e-6));
    EXPECT_GE (e.peakBits, 0);
    EXPECT_LE (e.peakBits, 15);
    EXPECT_GE (e.maxSegment, 0);
    EXPECT_LE (e.maxSegment, 3);
    EXPECT_GE (e.frameInputCount, 0);
    EXPECT_LT (e.frameInputCount, 5);
    EXPECT_GE (e.directWritePos, 0);
    EXPECT_LT (e.directWritePos, static_cast<int> (e.directDelay.size()));

    // Every state of the loop is fed from clamped values, so it stays modest.
    for (const auto& t : e.dcTrackers)
        EXPECT_TRUE (finiteWithin (t.value, 100.0));
    for (const auto* f : { &e.inputFilter, &e.antiAlias[0], &e.antiAlias[1], &e.antiAlias[2], &e.antiAlias[3] })
        EXPECT_TRUE (finiteWithin (f->s1, 1e3) && finiteWithin (f->s2, 1e3));
    for (const auto* f : { &e.reverbShelf, &e.reverbLowPass, &e.lfEqFilter, &e.hfEqFilter })
        EXPECT_TRUE (finiteWithin (f->s, 1e3));
    for (const auto& s : e.outputFilter.sections)
        for (int lane = 0; lane < 2; ++lane)
            EXPECT_TRUE (finiteWithin (s.s1[lane], 1e3) && finiteWithin (s.s2[lane], 1e3));
    for (const auto& t : e.tapModulation)
        EXPECT_LE (t.load(), 127);
}
} // namespace

TEST (RandomProms, ModelStaysFiniteAndWithinBounds)
{
    constexpr int numSets = 300;
    const double rates[] = { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    // The fixed seed gives the same PROM images, parameters and input on every run.
    std::mt19937 rng (20261212);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int set = 0; set < numSets; ++set)
    {
        SCOPED_TRACE (set);

        const PromSet proms = twktest::randomProms (rng);

        Emulator::Parameters p;
        p.input = unit (rng);
        p.direct = unit (rng);
        for (auto& d : p.delays)
            d = unit (rng);
        p.feedback = unit (rng);
        p.lfEq = unit (rng);
        p.hfEq = unit (rng);
        p.feedbackFromEcho = (rng() & 1) != 0;
        p.reverbLong = (rng() & 1) != 0;
        p.program = static_cast<int> (rng() % 16);
        // Mixed output is chosen three times in four, since the low two bits are zero only a
        // quarter of the time.
        p.outputMixed = (rng() & 3) != 0;
        // Keeps the echo delay in 1..255, never zero.
        p.echoDelay = 1 + static_cast<int> (rng() % 255);
        p.outputTrimDb = -24.0f + 36.0f * unit (rng);
        p.converterToggling = (rng() & 1) != 0;

        const double rate = rates[rng() % 5];
        auto emu = twktest::makeEmulator (rate, proms, p);

        // About 20 ms: full-scale noise with a loud burst to drive the clamps.
        std::vector<float> in (static_cast<size_t> (rate / 50)), left (in.size()), right (in.size());
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = sample (rng) * (i % 400 < 40 ? 6.0f : 1.0f);

        // Renders in blocks of at most 256 samples, so at 48 kHz the 960 samples go as 256, 256,
        // 256 and 192.
        for (size_t pos = 0; pos < in.size(); pos += 256)
        {
            const int n = static_cast<int> (std::min<size_t> (256, in.size() - pos));
            emu->render (in.data() + pos, left.data() + pos, right.data() + pos, n);
        }

        // The rail is 5.4 times the output gain, widened by one part in a million so float
        // rounding at the rail passes.
        const double limit = 5.4 * emu->outputGain * (1.0 + 1e-6); // the float rounding of the rail
        for (size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_TRUE (finiteWithin (left[i], limit)) << "sample " << i << ": " << left[i];
            ASSERT_TRUE (finiteWithin (right[i], limit)) << "sample " << i << ": " << right[i];
        }
        expectStateInBounds (*emu);
        // Returning here keeps a single bad set from flooding the log with failures from later
        // sets.
        if (HasFailure())
            return;
    }
}
