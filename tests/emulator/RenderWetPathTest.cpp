// Rendering with the synthetic PROM set, so that the frame and both resamplers run.

#include "Emulator.h"
#include "EmulatorRig.h"
#include "SyntheticProms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
using twktest::panelDefaults;

// Shadows the rig's function within this file, so every emulator here carries the synthetic PROMs.
std::unique_ptr<Emulator> makeEmulator (double rate, const Emulator::Parameters& params)
{
    return twktest::makeEmulator (rate, twktest::syntheticProms(), params);
}

using twktest::noise;

/** One resampling step written out plainly, for checking the model's faster form. */
template <typename Sample>
float referenceStep (const Emulator::SincKernel& kernel, int64_t R, int64_t W, int mask, double inRate, double outRate,
                     double timeOffset, Sample&& sample)
{
    const double T = kernel.halfLength;
    const int N = kernel.steps;
    // t is the time of output sample R in seconds less the offset; c is the same time counted in
    // input samples.
    const double t = static_cast<double> (R) / outRate - timeOffset;
    const double c = t * inRate;
    // jLo to jHi are the input indices whose times fall within ±halfLength of t, the kernel's
    // support.
    const auto jLo = static_cast<int64_t> (std::ceil ((t - T) * inRate));
    const auto jHi = static_cast<int64_t> (std::floor ((t + T) * inRate));
    // jStart is also held at or above W minus the FIFO size, the oldest sample not yet
    // overwritten, and at zero; with W = 300 and mask 255 nothing before index 44 is read.
    const int64_t jStart = std::max ({ jLo, W - (mask + 1), int64_t { 0 } });
    // Each kernel value is scaled by the input sample period, so with the peak 2 fc the sum
    // approximates a convolution.
    const auto g = static_cast<float> (1.0 / inRate);

    float sum = 0.0f;
    // Nothing lies in range, or nothing has been written from jStart on, so the result is zero.
    if (jHi < jStart || W <= jStart)
        return sum;

    // j < W leaves out samples not yet written.
    for (int64_t j = jStart; j <= jHi && j < W; ++j)
    {
        // The distance from c to j is turned into seconds and then table steps; with N = 8192 and
        // T = 0.0003, a distance of T / 2 gives u = 4096. The order of operations is kept as
        // written since results are compared for exact float equality.
        const double u = (std::fabs (c - static_cast<double> (j)) * (1.0 / inRate)) * (N / T);
        float w = 0.0f;
        // Beyond the table the weight stays zero.
        if (u < N)
        {
            const int i = static_cast<int> (u);
            const auto f = static_cast<float> (u - i);
            const float a = kernel.table[static_cast<size_t> (i)];
            const float b = kernel.table[static_cast<size_t> (i) + 1];
            // Linear interpolation between neighbouring table entries.
            w = a + (b - a) * f;
        }
        // j & mask maps the absolute index onto its FIFO slot.
        sum = sum + (w * g) * sample (j & mask);
    }
    return sum;
}
} // namespace

TEST (RenderWetPath, ResamplersMatchTheirPlainArithmetic)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto params = panelDefaults();
        params.direct = 0.0f; // the output then carries the wet sum alone
        auto emu = makeEmulator (rate, params);
        const auto in = noise (static_cast<size_t> (rate / 20), 0.8f, 17);

        int checkedInput = 0, checkedOutput = 0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            // The read count before the call tells whether this host sample produced a new
            // input-resampler value.
            const int64_t readBefore = emu->inputResampler.readCount;
            float left, right;
            emu->render (&in[i], &left, &right, 1);

            const auto& ir = emu->inputResampler;
            // A new value was produced and stored in frameInput, so its last filled entry must
            // equal the reference.
            if (ir.readCount > readBefore && emu->frameInputCount > 0)
            {
                // readCount - 1 is the value just produced, and writeCount is the FIFO fill at
                // that moment.
                const float expected = referenceStep (emu->inputKernel, ir.readCount - 1, ir.writeCount, ir.mask, ir.inRate,
                                                      ir.outRate, ir.timeOffset,
                                                      [&] (int64_t k) { return ir.fifo[static_cast<size_t> (k)]; });
                ASSERT_EQ (emu->frameInput[static_cast<size_t> (emu->frameInputCount - 1)], expected) << "sample " << i;
                ++checkedInput;
            }

            const auto& orr = emu->outputResampler;
            ASSERT_GT (orr.readCount, 0) << "the output resampler is ready from the first sample";
            auto side = [&] (const std::vector<float>& fifo) {
                const float wet = referenceStep (emu->outputKernel, orr.readCount - 1, orr.writeCount, orr.mask, orr.inRate,
                                                 orr.outRate, orr.timeOffset,
                                                 [&] (int64_t k) { return fifo[static_cast<size_t> (k)]; });
                const double s = static_cast<double> (wet);
                // The emulator's output stage: beyond ±13.5 the output is ±5.4, otherwise the sum
                // over 2.5, then the trim gain.
                return static_cast<float> ((s < -13.5 ? -5.4 : s > 13.5 ? 5.4 : s / 2.5) * emu->outputGain);
            };
            ASSERT_EQ (left, side (orr.fifoL)) << "sample " << i;
            ASSERT_EQ (right, side (orr.fifoR)) << "sample " << i;
            ++checkedOutput;
        }
        // One check per host sample at most, and 3200 64 kHz values in 50 ms.
        EXPECT_GT (checkedInput, 0.9 * std::min (static_cast<double> (in.size()), 3200.0));
        // Every host sample is checked on the output side.
        EXPECT_EQ (checkedOutput, static_cast<int> (in.size()));
    }
}

TEST (RenderWetPath, OutputDoesNotDependOnBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto in = noise (static_cast<size_t> (rate / 2), 0.7f, 23);

        auto whole = makeEmulator (rate, panelDefaults());
        std::vector<float> wholeL (in.size()), wholeR (in.size());
        whole->render (in.data(), wholeL.data(), wholeR.data(), static_cast<int> (in.size()));

        auto pieces = makeEmulator (rate, panelDefaults());
        std::vector<float> pieceL (in.size()), pieceR (in.size());
        // Sizes include zeros and sizes past 2048 and repeat cyclically until the input is used
        // up, so block edges fall all over the frame.
        const int sizes[] = { 1, 0, 2, 3, 5, 8, 13, 512, 1, 441, 0, 7, 1024, 64, 2047, 4, 333 };
        size_t pos = 0;
        for (int k = 0; pos < in.size(); ++k)
        {
            // The last piece is cut to what remains.
            const auto n = std::min (static_cast<size_t> (sizes[k % std::size (sizes)]), in.size() - pos);
            pieces->render (in.data() + pos, pieceL.data() + pos, pieceR.data() + pos, static_cast<int> (n));
            pos += n;
        }

        EXPECT_EQ (pieceL, wholeL);
        EXPECT_EQ (pieceR, wholeR);
        // The direct path alone gives identical channels, as RenderTest shows, so unequal channels
        // prove the wet path contributed.
        EXPECT_NE (wholeL, wholeR); // the wet path did run
        // Internal state must match as well as the audio.
        EXPECT_EQ (pieces->peakBits, whole->peakBits);
        EXPECT_EQ (pieces->smoothed.feedback, whole->smoothed.feedback);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ (pieces->tapModulation[k].load(), whole->tapModulation[k].load());
    }
}

TEST (RenderWetPath, WetPathPublishesTapModulation)
{
    auto emu = makeEmulator (48000.0, panelDefaults());
    const auto in = noise (48000, 0.5f, 29);
    std::vector<float> left (in.size()), right (in.size());
    emu->render (in.data(), left.data(), right.data(), static_cast<int> (in.size()));

    int moving = 0;
    for (int k = 0; k < 16; ++k)
    {
        // Each published value is the low byte of the matching offset.
        EXPECT_EQ (emu->tapModulation[k].load(), static_cast<uint8_t> (emu->modOffsets[k] & 0xff));
        moving += emu->tapModulation[k].load() != 0;
    }
    // At least one of the 16 taps is modulated after a second of noise.
    EXPECT_GT (moving, 0);
}

TEST (RenderWetPath, SecondPrepareKeepsTheEchoesInTheDelayMemory)
{
    // "Slap III": audition taps 144 to 165 ms, no feedback, no direct path.
    auto params = panelDefaults();
    params.program = 12;
    params.feedback = 0.0f;
    params.direct = 0.0f;
    params.input = 1.0f;

    // Renders 60 ms with a burst at 48 kHz, re-prepares at 44.1 kHz, optionally fills every delay
    // memory word with 0x400, then renders 200 ms of silence and returns the left channel.
    auto runSwitchingRate = [&] (bool clearMemory) {
        auto emu = makeEmulator (48000.0, params);
        // 48000 * 60 / 1000 = 2880 samples.
        std::vector<float> in (48000 * 60 / 1000, 0.0f), left (in.size()), right (in.size());
        for (size_t i = 0; i < 48; ++i)
            in[i] = i < 24 ? 1.0f : -1.0f; // a 1 ms burst without DC, so no high-pass tail
        emu->render (in.data(), left.data(), right.data(), static_cast<int> (in.size()));

        emu->prepare (44100.0);
        if (clearMemory)
            std::fill (std::begin (emu->delayRam), std::end (emu->delayRam), uint16_t { 0x400 });

        std::vector<float> silence (44100 * 200 / 1000, 0.0f);
        left.assign (silence.size(), 0.0f);
        right.assign (silence.size(), 0.0f);
        emu->render (silence.data(), left.data(), right.data(), static_cast<int> (silence.size()));
        return left;
    };

    const auto kept = runSwitchingRate (false);
    const auto cleared = runSwitchingRate (true);

    auto peakIn = [] (const std::vector<float>& v, double fromMs, double toMs) {
        // Milliseconds become sample indices at 44.1 samples per ms.
        float peak = 0.0f;
        for (auto i = static_cast<size_t> (fromMs * 44.1); i < static_cast<size_t> (toMs * 44.1) && i < v.size(); ++i)
            peak = std::max (peak, std::abs (v[i]));
        return peak;
    };

    // The burst went in 60 ms before the switch; its echoes are due 84 to 105 ms after it,
    // plus the few 64 kHz samples the refill takes.
    const float echoes = peakIn (kept, 80.0, 115.0);
    EXPECT_GT (echoes, 0.05f);
    EXPECT_LT (peakIn (kept, 5.0, 78.0), echoes * 0.05f);
    // With the memory refilled the echoes vanish, so they came from the delay memory and not from
    // resampler or filter state.
    EXPECT_LT (peakIn (cleared, 5.0, 200.0), echoes * 0.01f);

    size_t onset = 0;
    // The onset is the first sample reaching a tenth of the echo peak.
    while (onset < kept.size() && std::abs (kept[onset]) < 0.1f * echoes)
        ++onset;
    const double onsetMs = static_cast<double> (onset) / 44.1;
    // The shortest tap, 144 ms, less the 60 ms already rendered gives 84 ms; 88 ms leaves room for
    // the refill and resampling delay.
    EXPECT_GE (onsetMs, 84.0);
    EXPECT_LE (onsetMs, 88.0);
}
