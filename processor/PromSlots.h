/*
 * Maps a slot index to its PromSet image buffer and loaded flag, alongside parallel tables of each
 * slot's display name, settings key and byte count. Every loop over slots goes through
 * numPromSlots and these accessors, so the tables and accessors must keep the same slot order.
 */
#pragma once

#include "PromSet.h"

#include <cstddef>
#include <cstdint>

namespace twk
{
/** The three PROM slots in their fixed order U15, U35, ADS-1 (indices 0, 1, 2). */
constexpr int numPromSlots = 3;

constexpr const char* promDisplayNames[numPromSlots] = { "U15 timing", "U35 delay", "ADS-1 modulation" };
constexpr const char* promSettingsKeys[numPromSlots] = { "promU15", "promU35", "promADS1" };
constexpr size_t promSizes[numPromSlots] = { 256, 256, 32 };

// Any slot other than 0 or 1 selects ADS-1.
inline uint8_t* promImage (PromSet& set, int slot) noexcept
{
    return slot == 0 ? set.u15.data() : slot == 1 ? set.u35.data() : set.ads1.data();
}

inline const uint8_t* promImage (const PromSet& set, int slot) noexcept
{
    return slot == 0 ? set.u15.data() : slot == 1 ? set.u35.data() : set.ads1.data();
}

inline bool& promLoaded (PromSet& set, int slot) noexcept
{
    return slot == 0 ? set.u15Loaded : slot == 1 ? set.u35Loaded : set.ads1Loaded;
}

inline bool promLoaded (const PromSet& set, int slot) noexcept
{
    return slot == 0 ? set.u15Loaded : slot == 1 ? set.u35Loaded : set.ads1Loaded;
}

} // namespace twk
