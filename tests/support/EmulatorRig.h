#pragma once

#include "Emulator.h"

#include <memory>
#include <random>
#include <vector>

namespace twktest
{
/** Builds an emulator the way the processor does: load, prepare, reset, parameters, snap. */
inline std::unique_ptr<Emulator> makeEmulator (double rate, const PromSet& proms = {},
                                               const Emulator::Parameters& params = {})
{
    auto emu = std::make_unique<Emulator>();
    emu->loadProms (proms);
    emu->prepare (rate);
    emu->reset();
    emu->params = params;
    emu->snapParameters();
    return emu;
}

/** The panel's default settings as the processor hands them over. */
inline Emulator::Parameters panelDefaults()
{
    Emulator::Parameters p;
    p.input = 0.7f;
    p.direct = 0.7f;
    p.delays[0] = 0.7f;
    p.delays[1] = 0.6f;
    p.delays[2] = 0.5f;
    p.delays[3] = 0.4f;
    p.feedback = 0.4f;
    p.program = 1;
    p.echoDelay = 120;
    return p;
}

/** Three images of random bytes, all marked loaded. */
inline PromSet randomProms (std::mt19937& rng)
{
    PromSet proms;
    for (auto& b : proms.u15)
        b = static_cast<uint8_t> (rng());
    for (auto& b : proms.u35)
        b = static_cast<uint8_t> (rng());
    for (auto& b : proms.ads1)
        b = static_cast<uint8_t> (rng());
    proms.u15Loaded = proms.u35Loaded = proms.ads1Loaded = true;
    return proms;
}

/** n samples of uniform noise in [-level, level], the same for the same seed. */
inline std::vector<float> noise (size_t n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}
} // namespace twktest
