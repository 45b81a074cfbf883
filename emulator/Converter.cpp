#include "Emulator.h"

#include <cmath>

// Code format: bit 10 sign (1 for 0 V and above), bits 9-8 segment, bits 7-0 mantissa.
// The four segments overlap and each has its own step size.

void Emulator::buildDacTable() noexcept
{
    for (int c = 0; c < 2048; ++c)
    {
        const int g = (c >> 8) & 3;
        const int m = c & 255;
        double v = ((m * segmentSlopes[g] + segmentOffsets[g]) / fullScaleCode) * fullScaleVolts;
        if ((c & 0x400) == 0)
            v = -v;
        dacTable[c] = static_cast<float> (v);
    }
}

void Emulator::convert() noexcept
{
    const double vin = converterInput;
    const double h = idleOffset;
    const int sign = vin >= 0.0 ? 1 : 0;
    const double y = (std::fabs (vin) / fullScaleVolts) * fullScaleCode;

    // Decision level just above code n of segment g; h = 0.5 rounds to nearest,
    // h = 0 makes any non-zero input reach at least mantissa 1.
    auto threshold = [this, h] (int g, int n) { return (n * segmentSlopes[g] + segmentOffsets[g]) + h * segmentSlopes[g]; };

    // Each decision is folded in as a 0/1 value rather than branched on: the
    // decisions follow the signal and would defeat branch prediction.
    int g = (y > threshold (1, 223)) ? 2 : 0;
    g += (y > threshold (g, 223)) ? 1 : 0;

    int r = (y > threshold (g, 127)) ? 0x80 : 0;
    for (int b = 6; b >= 1; --b)
        r |= (y > threshold (g, r | ((1 << b) - 1))) ? 1 << b : 0;
    r |= (y > threshold (g, r)) ? 1 : 0;

    conversionCode = (sign << 10) | (g << 8) | r;

    if (g > maxSegment)
        maxSegment = g;
    if (g == 3 && (r & 0xFC) == 0xFC)
        overload = true;
}

double Emulator::idleNoise() noexcept
{
    double u[4];
    for (auto& draw : u)
    {
        uint32_t n = noiseState;
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        noiseState = n;
        draw = static_cast<double> (n) / 4294967296.0;
    }

    // Sum of four uniforms scaled to a 20 uV standard deviation.
    return ((u[0] - 0.5) + (u[1] - 0.5) + (u[2] - 0.5) + (u[3] - 0.5)) * 2e-5 * 1.7320508;
}

void Emulator::updatePeakBits() noexcept
{
    constexpr int holdFrames = 1600; // 100 ms at 16 kHz

    if (maxSegment >= 1)
        peakHold[0] = holdFrames;
    if (maxSegment >= 2)
        peakHold[1] = holdFrames;
    if (maxSegment == 3)
        peakHold[2] = holdFrames;
    if (overload)
        peakHold[3] = holdFrames;

    overload = false;
    maxSegment = 0;

    int bits = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (peakHold[i] > 0)
        {
            --peakHold[i];
            bits |= 1 << i;
        }
    }
    peakBits = bits;
}
