#pragma once

#include <cstddef>
#include <cstdint>

namespace twk
{
/** True when the bytes are well-formed UTF-8 (no truncated, overlong or surrogate
    sequences, nothing above U+10FFFF). The framework's string functions trust a
    lead byte's length, so names from untrusted data are checked with this first. */
inline bool isValidUtf8 (const char* text, size_t size) noexcept
{
    const auto* s = reinterpret_cast<const uint8_t*> (text);
    size_t i = 0;

    while (i < size)
    {
        const uint8_t lead = s[i];
        size_t extra = 0;
        uint8_t low = 0x80, high = 0xbf; // allowed range of the first continuation byte

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (size - i - 1 < extra || s[i + 1] < low || s[i + 1] > high)
            return false;

        for (size_t k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}
} // namespace twk
