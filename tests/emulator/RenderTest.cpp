/*
 * Tests Emulator preparation and rendering where only the direct path is heard: per-rate latency
 * and FIFO sizes, the sinc kernel tables, the exact arrival and gain of an impulse, output trim
 * and clipping, and what a second prepare keeps. Emulators come from the rig's makeEmulator
 * already prepared at a rate, optionally with a PromSet and parameters. renderAll runs one render
 * call over a whole buffer. SmoothedGains replays the per-sample parameter smoothing from the
 * emulator's current state, so it must be built before rendering moves that state on.
 */
#include "Emulator.h"
#include "EmulatorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using twktest::makeEmulator;
using twktest::noise;

namespace
{

// Stereo result of one render, both channels sized to the input.
struct Output
{
    std::vector<float> left, right;
};

// One render call for the whole input, so block splitting plays no part; the length is cast to
// int, so inputs must stay within int range.
Output renderAll (Emulator& emu, const std::vector<float>& in)
{
    Output out { std::vector<float> (in.size()), std::vector<float> (in.size()) };
    emu.render (in.data(), out.left.data(), out.right.data(), static_cast<int> (in.size()));
    return out;
}


/** The smoothed Input and Direct values after n host samples at a constant setting. */
struct SmoothedGains
{
    double input, direct;

    // Starts from the emulator's current smoothed values and applies the one-pole step n times,
    // each moving a value (1 - c) of the way to its target; with c = 0.9, start 0 and target 0.8,
    // one step gives 0.08 and two give 0.152.
    SmoothedGains (const Emulator& emu, int n) : input (emu.smoothed.input), direct (emu.smoothed.direct)
    {
        const double c = emu.hostSmoothing;
        for (int i = 0; i < n; ++i)
        {
            input = static_cast<double> (emu.params.input) * (1.0 - c) + c * input;
            direct = static_cast<double> (emu.params.direct) * (1.0 - c) + c * direct;
        }
    }

    // The Input stage gain: twk::pot at the smoothed setting times a fixed factor, negated.
    double gIn() const { return -(twk::pot (input, 25000.0, 37400.0) * 4.010695187165775); }
    // The Direct stage gain, also negated, so the product gIn() * gDir() is positive.
    double gDir() const { return -(twk::pot (direct, 50000.0, 47000.0) * 0.5106382978723404); }
};
} // namespace

TEST (Render, LatencyAndFifoSizesPerRate)
{
    struct Case
    {
        double rate;
        int latency;
        size_t inputFifo, outputFifo;
    };
    // Only 8000 Hz gets a 1024-entry output FIFO and only 192000 Hz a 512-entry input FIFO; all
    // sizes are powers of two.
    const Case cases[] = {
        { 8000.0, 30, 256, 1024 },
        { 44100.0, 33, 256, 256 },
        { 48000.0, 35, 256, 256 },
        { 96000.0, 68, 256, 256 },
        { 192000.0, 133, 512, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto emu = makeEmulator (c.rate);
        EXPECT_EQ (emu->sampleRate, c.rate);
        EXPECT_EQ (emu->latencySamples, c.latency);
        EXPECT_EQ (emu->inputResampler.fifo.size(), c.inputFifo);
        // The mask is the size minus one, which works as a modulo only because every size here is
        // a power of two.
        EXPECT_EQ (emu->inputResampler.mask, static_cast<int> (c.inputFifo) - 1);
        EXPECT_EQ (emu->outputResampler.fifoL.size(), c.outputFifo);
        EXPECT_EQ (emu->outputResampler.fifoR.size(), c.outputFifo);
        EXPECT_EQ (emu->outputResampler.mask, static_cast<int> (c.outputFifo) - 1);
        // The output resampler's time offset is the latency in seconds, e.g. 35 / 48000 at 48 kHz.
        EXPECT_EQ (emu->outputResampler.timeOffset, c.latency / c.rate);
        EXPECT_EQ (emu->inputResampler.kernel, &emu->inputKernel);
        EXPECT_EQ (emu->outputResampler.kernel, &emu->outputKernel);
        // One slot more than the latency, so a sample written now is read back exactly
        // latencySamples later.
        EXPECT_EQ (emu->directDelay.size(), static_cast<size_t> (c.latency) + 1);
        EXPECT_EQ (emu->frameInput.size(), 64u);
    }
}

TEST (Render, BeforePrepareNothingIsSized)
{
    // Default-constructed and never prepared: the rate already reads 48000 and the kernel step
    // count 8192, but no table, FIFO or delay is sized.
    Emulator emu;
    EXPECT_EQ (emu.sampleRate, 48000.0);
    EXPECT_EQ (emu.latencySamples, 0);
    EXPECT_TRUE (emu.inputKernel.table.empty());
    EXPECT_TRUE (emu.inputResampler.fifo.empty());
    EXPECT_TRUE (emu.outputResampler.fifoL.empty());
    EXPECT_TRUE (emu.directDelay.empty());
    EXPECT_EQ (emu.inputKernel.steps, 8192);
}

TEST (Render, KernelDesign)
{
    auto emu48 = makeEmulator (48000.0);
    for (const auto* k : { &emu48->inputKernel, &emu48->outputKernel })
    {
        EXPECT_EQ (k->cutoff, 20000.0);
        EXPECT_EQ (k->halfLength, 0.0003);
        // The table holds steps + 2 entries; entry 8192 is at exactly halfLength, where the window
        // is zero, and the last is zero too.
        ASSERT_EQ (k->table.size(), 8194u);
        EXPECT_EQ (k->table[0], 40000.0f); // 2 fc: sinc and window are both 1 at t = 0
        EXPECT_EQ (k->table[8192], 0.0f);
        EXPECT_EQ (k->table[8193], 0.0f);
    }
    EXPECT_EQ (emu48->inputKernel.table, emu48->outputKernel.table);

    auto emu44 = makeEmulator (44100.0);
    // Both kernels use cutoff 0.45 of the rate at 44.1 kHz (19845), while at 48 kHz the cutoff
    // stays at 20000 rather than 21600; in both cases halfLength = 12 / (2 cutoff), so 0.0003 = 12
    // / 40000 and 12 / 39690 at 44.1 kHz.
    EXPECT_EQ (emu44->inputKernel.cutoff, 19845.0);
    EXPECT_EQ (emu44->inputKernel.halfLength, 12.0 / 39690.0);
    EXPECT_EQ (emu44->outputKernel.halfLength, 12.0 / 39690.0);

    // Against an independent Kaiser-windowed sinc (beta 9) at a few points of the table.
    for (const auto* emu : { emu48.get(), emu44.get() })
    {
        const auto& k = emu->inputKernel;
        for (int i : { 1, 1000, 2048, 4096, 6000, 8191 })
        {
            // Entry i lies at t = i * halfLength / 8192, so entry 4096 sits at half the kernel
            // length.
            const double t = i * k.halfLength / 8192.0;
            const double v = 2.0 * k.cutoff * t;
            const double pi = 3.14159265358979323846; // M_PI is not standard C++
            const double sinc = std::sin (pi * v) / (pi * v);
            const double x = t / k.halfLength;
            // Kaiser window normalised to 1 at x = 0, using the C++17 special function
            // std::cyl_bessel_i.
            const double window = std::cyl_bessel_i (0.0, 9.0 * std::sqrt (1.0 - x * x)) / std::cyl_bessel_i (0.0, 9.0);
            const double expected = sinc * 2.0 * k.cutoff * window;
            // The tolerance is one millionth of the peak value 40000, i.e. 0.04.
            EXPECT_NEAR (k.table[static_cast<size_t> (i)], expected, 1e-6 * 40000.0) << "entry " << i;
        }
    }
}

TEST (Render, DirectPathImpulseArrivesExactlyLatencyLate)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Emulator::Parameters params;
        params.input = 0.8f;
        params.direct = 0.35f;
        params.outputTrimDb = -6.0f;
        auto emu = makeEmulator (rate, {}, params);

        const int latency = emu->latencySamples;
        const double b0 = emu->inputHighPass.b0;
        // Gains are replayed over latency + 1 host samples, the smoothing state when the impulse
        // leaves at index latency.
        const SmoothedGains gains (*emu, latency + 1);

        std::vector<float> in (static_cast<size_t> (latency) + 8, 0.0f);
        in[0] = 1.0f;
        const auto out = renderAll (*emu, in);

        for (int i = 0; i < latency; ++i)
        {
            EXPECT_EQ (out.left[static_cast<size_t> (i)], 0.0f) << i;
            EXPECT_EQ (out.right[static_cast<size_t> (i)], 0.0f) << i;
        }

        // The high-pass starts from rest, so its first output is b0 x 2.5.
        const double d = static_cast<double> (static_cast<float> (b0 * 2.5));
        // The high-passed input is scaled by 2.5 and rounded to float, then multiplied by both
        // stage gains, and divided by 2.5 again before the trim, about 0.501 at -6 dB; the 2.5
        // cancels, which the NEAR check restates as a plain product of b0, the two factors and the
        // pot values.
        const double direct = (d * gains.gIn()) * gains.gDir();
        const double gain = std::pow (10.0, -6.0 / 20.0);
        const auto expected = static_cast<float> ((direct / 2.5) * gain);
        EXPECT_EQ (out.left[static_cast<size_t> (latency)], expected);
        EXPECT_EQ (out.right[static_cast<size_t> (latency)], expected);
        EXPECT_NEAR (expected, b0 * 4.010695187165775 * 0.5106382978723404 * twk::pot (0.8, 25000, 37400)
                                   * twk::pot (0.35, 50000, 47000) * gain,
                     1e-6);

        // After it, only the high-pass tail, orders of magnitude smaller.
        EXPECT_LT (std::abs (out.left[static_cast<size_t> (latency) + 1]), std::abs (expected) * 2e-3);
        // The direct path is mono, so both channels carry the same samples.
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (Render, WithoutCompletePromSetOnlyTheDirectPathIsHeard)
{
    std::mt19937 rng (7);
    // Random PROM bytes, so any sound beyond the direct path would differ from the reference.
    const PromSet bytes = twktest::randomProms (rng);

    const auto in = noise (3000, 0.8f, 3);
    const auto reference = renderAll (*makeEmulator (48000.0), in);
    EXPECT_EQ (reference.left, reference.right);

    // Each row clears at least one of the three loaded flags, the last row clears all three.
    const bool flags[][3] = { { true, true, false }, { true, false, true }, { false, true, true }, { false, false, false } };
    for (const auto& f : flags)
    {
        PromSet set = bytes;
        set.u15Loaded = f[0];
        set.u35Loaded = f[1];
        set.ads1Loaded = f[2];
        auto emu = makeEmulator (48000.0, set);
        EXPECT_FALSE (emu->allPromsLoaded);

        const auto out = renderAll (*emu, in);
        EXPECT_EQ (out.left, reference.left);
        EXPECT_EQ (out.right, reference.right);
        // The output resampler was never written, so the wet path did not run at all.
        EXPECT_EQ (emu->outputResampler.writeCount, 0);
        for (const auto& t : emu->tapModulation)
            EXPECT_EQ (t.load(), 0);
    }
}

TEST (Render, ZeroSamplesRecomputesTrimAndPublishesTapModulation)
{
    auto emu = makeEmulator (48000.0);
    // Only the first 16 offsets are published; each low byte is 5 k because 0x300 + 5 k stays
    // below 0x400 for k < 16.
    for (int k = 0; k < 24; ++k)
        emu->modOffsets[k] = 0x300 + 5 * k;
    emu->params.outputTrimDb = -24.0f;

    float left = 123.0f, right = 456.0f;
    // A zero-length call with a null input still recomputes the trim gain and publishes tap
    // modulation, but touches no buffer and writes nothing into the resampler or direct ring.
    emu->render (nullptr, &left, &right, 0);

    EXPECT_EQ (left, 123.0f);
    EXPECT_EQ (right, 456.0f);
    EXPECT_EQ (emu->outputGain, std::pow (10.0, -24.0 / 20.0));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (emu->tapModulation[k].load(), static_cast<uint8_t> (5 * k)) << k;
    EXPECT_EQ (emu->inputResampler.writeCount, 0);
    EXPECT_EQ (emu->directWritePos, 0);
}

TEST (Render, OutputTrim)
{
    struct Case
    {
        float db;
        double gain;
    };
    // Gains are 10^(dB / 20): -24 dB gives 0.0631, 0 dB gives 1 and +12 dB gives 3.981.
    const Case cases[] = { { -24.0f, 0.0630957344480193 }, { 0.0f, 1.0 }, { 12.0f, 3.981071705534972 } };

    const auto in = noise (400, 0.5f, 11);
    Emulator::Parameters params;
    const auto unity = renderAll (*makeEmulator (44100.0, {}, params), in);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        params.outputTrimDb = c.db;
        auto emu = makeEmulator (44100.0, {}, params);
        const auto out = renderAll (*emu, in);
        EXPECT_NEAR (emu->outputGain, c.gain, 1e-12);
        for (size_t i = 0; i < in.size(); ++i)
            EXPECT_NEAR (out.left[i], unity.left[i] * c.gain, 1e-6 * (1.0 + std::abs (unity.left[i])));
    }

    // A trim change is a step at the next call, with no glide.
    auto emu = makeEmulator (44100.0, {}, Emulator::Parameters {});
    // A constant input makes consecutive output samples nearly equal, so the first sample after
    // the change should be the last one before it times 3.981, within 2e-3.
    std::vector<float> step (200, 1.0f);
    const auto before = renderAll (*emu, step);
    emu->params.outputTrimDb = 12.0f;
    const auto after = renderAll (*emu, step);
    EXPECT_NEAR (after.left[0], before.left.back() * 3.981071705534972, 2e-3);
}

TEST (Render, OutputClipsAtTheAnalogueRails)
{
    // Input and Direct full up give a direct gain of about 2.05, so 3.0 in is about 15.4 V.
    Emulator::Parameters params;
    params.input = 1.0f;
    params.direct = 1.0f;

    for (float trim : { 0.0f, 12.0f, -24.0f })
    {
        SCOPED_TRACE (trim);
        params.outputTrimDb = trim;
        const double gain = std::pow (10.0, static_cast<double> (trim) / 20.0);

        for (float level : { 3.0f, -3.0f })
        {
            auto emu = makeEmulator (48000.0, {}, params);
            const std::vector<float> in (300, level);
            const auto out = renderAll (*emu, in);
            // Clipping happens before the trim: the rail is ±13.5 V inside, which leaves as 13.5 /
            // 2.5 = 5.4 and is then scaled by the trim gain.
            const auto rail = static_cast<float> ((level > 0 ? 5.4 : -5.4) * gain);
            // Checking starts at the latency, where the direct path's first samples arrive.
            for (size_t i = static_cast<size_t> (emu->latencySamples); i < in.size(); ++i)
            {
                ASSERT_EQ (out.left[i], rail) << i;
                ASSERT_EQ (out.right[i], rail) << i;
            }
        }

        // Just inside the rails the output is the signal itself over 2.5, beyond ±1.
        auto emu = makeEmulator (48000.0, {}, params);
        // 2.5 in gives about 2.5 × 2.5 × 2.05 ≈ 12.8 V, under the 13.5 V rail, so the output is
        // near 12.8 / 2.5 ≈ 5.1 times the trim gain.
        const std::vector<float> in (300, 2.5f);
        const auto out = renderAll (*emu, in);
        const float last = out.left.back();
        EXPECT_GT (std::abs (last), 2.0 * gain);
        EXPECT_LT (std::abs (last), 5.4 * gain);
    }
}

TEST (Render, SecondPrepareKeepsUnitStateAndRestartsHostSide)
{
    Emulator::Parameters params;
    params.input = 0.9f;
    auto emu = makeEmulator (48000.0, {}, params);
    renderAll (*emu, noise (1000, 0.5f, 5));

    // Marker values in unit-side state; after prepare they must survive while host-side counters
    // and buffers are reset.
    emu->delayRam[123] = 0x5a5;
    emu->writeAddress = 77;
    emu->loopCarry = 1.25;
    emu->reverbShelf.s = 0.5;
    const auto highPass = emu->inputHighPass.s;
    const auto smoothedInput = emu->smoothed.input;
    ASSERT_NE (highPass, 0.0);

    emu->prepare (96000.0);

    EXPECT_EQ (emu->delayRam[123], 0x5a5);
    EXPECT_EQ (emu->writeAddress, 77);
    EXPECT_EQ (emu->loopCarry, 1.25);
    EXPECT_EQ (emu->reverbShelf.s, 0.5);
    EXPECT_EQ (emu->inputHighPass.s, highPass);
    EXPECT_EQ (emu->smoothed.input, smoothedInput);
    // 68 is the 96 kHz latency from the rate table above.
    EXPECT_EQ (emu->latencySamples, 68);
    EXPECT_EQ (emu->inputResampler.writeCount, 0);
    EXPECT_EQ (emu->inputResampler.readCount, 0);
    EXPECT_EQ (emu->directWritePos, 0);
    for (float v : emu->directDelay)
        EXPECT_EQ (v, 0.0f);
    for (float v : emu->inputResampler.fifo)
        EXPECT_EQ (v, 0.0f);

    // The direct ring was refilled with zeros: silence in gives silence until the latency has passed.
    const auto out = renderAll (*emu, std::vector<float> (68, 0.0f));
    for (float v : out.left)
        EXPECT_EQ (v, 0.0f);
}
