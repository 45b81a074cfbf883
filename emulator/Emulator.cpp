#include "Emulator.h"

#include <algorithm>

double twk::pot (double p, double Rp, double RL)
{
    if (p <= 0.0)
        return 0.0;
    if (p > 1.0)
        return 1.0;

    const double r = p * Rp;
    const double R = (r * RL) / (RL + r);
    return R / ((1.0 - p) * Rp + R);
}

Emulator::Emulator()
{
    segmentSlopes[0] = 1.0;
    segmentSlopes[1] = 4.677822601683304;
    segmentSlopes[2] = 10.438433473828068;
    segmentSlopes[3] = 14.369232827867398;
    segmentOffsets[0] = 0.0;
    segmentOffsets[1] = 211.90536385625367;
    segmentOffsets[2] = 1177.2346792499247;
    segmentOffsets[3] = 3316.2916143555994;
    fullScaleCode = 6980.445985461785; // 255 x slope 3 + offset 3
    fullScaleVolts = 10.0;
    buildDacTable();

    for (auto& t : tapModulation)
        t.store (0);
}

void Emulator::loadProms (const PromSet& set)
{
    proms = set;
    allPromsLoaded = proms.allLoaded();

    // A missing U15 is all zeros and decodes to a program with no events.
    timing.decode (proms.u15.data());
    promRef = &proms;
    timingRef = &timing;
    compileEvents();

    std::fill (std::begin (delayRam), std::end (delayRam), uint16_t { 0 });
    writeAddress = 0;

    tapResetHigh = false;
    mclHigh = false;
    std::fill (std::begin (modCounters), std::end (modCounters), uint8_t { 0 });
    modValue = 0;
    tapPosition = 0;
    std::fill (std::begin (modDirections), std::end (modDirections), uint8_t { 1 });
    modDirection = 1;
    modStepped = 0;

    // 0x400 is the code of a zero input, so the first DAC readouts are +0.0 V.
    converterInput = 0.0;
    conversionCode = 0x400;
    readData = 0x400;

    std::fill (std::begin (heldValues), std::end (heldValues), 0.0f);
    reverbSum = 0.0;
    maxSegment = 0;
    overload = false;
    std::fill (std::begin (modOffsets), std::end (modOffsets), 0);
}

void Emulator::reset()
{
    for (auto* f : { &inputFilter, &antiAlias[0], &antiAlias[1], &antiAlias[2], &antiAlias[3] })
        f->s1 = f->s2 = 0.0;

    for (auto* f : { &reverbShelf, &reverbLowPass, &lfEqFilter, &hfEqFilter, &inputHighPass })
        f->s = 0.0;

    for (auto& section : outputFilter.sections)
        section.s1[0] = section.s1[1] = section.s2[0] = section.s2[1] = 0.0;

    for (auto& tracker : dcTrackers)
    {
        tracker.value = 0.0;
        tracker.sum = 0.0;
        tracker.count = 0;
    }

    loopCarry = 0.0;
}

void Emulator::snapParameters()
{
    smoothed.input = static_cast<double> (params.input);
    smoothed.direct = static_cast<double> (params.direct);
    for (int i = 0; i < 4; ++i)
        smoothed.delays[i] = static_cast<double> (params.delays[i]);
    smoothed.feedback = static_cast<double> (params.feedback);
    smoothed.lfEq = static_cast<double> (params.lfEq);
    smoothed.hfEq = static_cast<double> (params.hfEq);

    setEqualisersFromSmoothed();
}

void Emulator::setEqualisersFromSmoothed() noexcept
{
    lastLf = smoothed.lfEq;
    lastHf = smoothed.hfEq;
    applyLfRule (lfEqFilter, lastLf);
    applyHfRule (hfEqFilter, lastHf);
}

void Emulator::applyLfRule (FirstOrder& f, double lf) noexcept
{
    // Bilinear transform at 1024000/s of (R2 + sRR2C) / (R + R2 + sRR2C),
    // R2 = 24k, C = 47n: a bass cut of up to 9.8 dB, flat at LF 1.
    const double R = (1.0 - lf) * 50000.0;
    if (R > 1.0)
    {
        const double K = ((R * 24000.0) * 4.7e-8) * 1024000.0;
        const double D = (R + 24000.0) + K;
        f.b0 = (24000.0 + K) / D;
        f.b1 = (24000.0 - K) / D;
        f.a1 = ((R + 24000.0) - K) / D;
    }
    else
    {
        // The same formula at R = 1, fixed so that R = 0 does not collapse the section.
        f.b0 = 0.9999602481659299;
        f.b1 = 0.9081277871998458;
        f.a1 = 0.9081675390339159;
    }
}

void Emulator::applyHfRule (FirstOrder& f, double hf) noexcept
{
    // Bilinear transform of (1 + s100C) / (1 + s(R + 200)C), R = (1 - hf) x 50k, C = 20n;
    // 3.048 = 1 + 100 x 2e-8 x 1024000.
    const double K = ((((1.0 - hf) * 50000.0) + 100.0) + 100.0) * 2e-8 * 1024000.0;
    f.b0 = 3.048 / (K + 1.0);
    f.b1 = -1.048 / (K + 1.0);
    f.a1 = (1.0 - K) / (K + 1.0);
}
