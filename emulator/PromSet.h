#pragma once

#include <array>
#include <cstdint>

/** The three PROM images that define the unit, with their loaded flags.
    Slot order U15, U35, ADS-1 (indices 0, 1, 2) is the same everywhere. */
struct PromSet
{
    std::array<uint8_t, 256> u15 {};
    std::array<uint8_t, 256> u35 {};
    std::array<uint8_t, 32> ads1 {};
    bool u15Loaded = false;
    bool u35Loaded = false;
    bool ads1Loaded = false;

    bool allLoaded() const noexcept { return u15Loaded && u35Loaded && ads1Loaded; }
};
