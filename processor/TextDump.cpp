#include "TextDump.h"

#include <cstdint>

namespace twk
{
namespace
{
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

bool isScanfSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/** Reads a number at `pos` the way sscanf's %d does; the std::string may hold zero
    bytes, and a zero byte ends the reading just as the end of a C string would.
    Values beyond the int range saturate, which still puts them out of any address range. */
bool readDecimal (const std::string& text, size_t pos, int32_t& value) noexcept
{
    const size_t end = text.size();

    while (pos < end && isScanfSpace (text[pos]))
        ++pos;

    bool negative = false;

    if (pos < end && (text[pos] == '+' || text[pos] == '-'))
    {
        negative = text[pos] == '-';
        ++pos;
    }

    if (pos >= end || ! isDigit (text[pos]))
        return false;

    int64_t magnitude = 0;

    for (; pos < end && isDigit (text[pos]); ++pos)
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (text[pos] - '0');

    if (negative)
        value = magnitude > INT32_MAX ? INT32_MIN : static_cast<int32_t> (-magnitude);
    else
        value = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t> (magnitude);

    return true;
}
} // namespace

bool readTextDump (const std::string& text, int addresses, std::vector<uint8_t>& image, std::string& reason)
{
    static const std::string key ("Address:");

    std::vector<int32_t> slots (static_cast<size_t> (addresses), -1);
    int records = 0;
    size_t p = 0;

    for (;;)
    {
        const size_t keyPos = text.find (key, p);

        if (keyPos == std::string::npos)
            break;

        const size_t afterKey = keyPos + key.size();
        int32_t address = -1;

        if (! readDecimal (text, afterKey, address))
            break;

        const size_t open = text.find ('[', afterKey);

        if (open == std::string::npos)
            break;

        const size_t close = text.find (']', open);

        if (close == std::string::npos)
            break;

        int bits[8] = {};
        int groups = 0;

        for (size_t i = open + 1; i < close && groups < 8; ++i)
        {
            if (! isDigit (text[i]))
                continue;

            // Only the first digit of a group counts: its code's lowest bit is the bit.
            bits[groups++] = text[i] & 1;

            while (i + 1 < close && isDigit (text[i + 1]))
                ++i;
        }

        if (groups < 8 || address < 0 || address >= addresses)
        {
            reason = "malformed line in text dump";
            return false;
        }

        slots[static_cast<size_t> (address)] = bits[0] + 2 * bits[1] + 4 * bits[2] + 8 * bits[3]
                                             + 16 * bits[4] + 32 * bits[5] + 64 * bits[6] + 128 * bits[7];
        ++records;
        p = close;
    }

    if (records == 0)
    {
        reason = "size " + std::to_string (text.size()) + " bytes, expected a " + std::to_string (addresses)
               + "-byte image or a reader text dump";
        return false;
    }

    for (int a = 0; a < addresses; ++a)
    {
        if (slots[static_cast<size_t> (a)] < 0)
        {
            reason = "text dump is missing address " + std::to_string (a);
            return false;
        }
    }

    image.resize (static_cast<size_t> (addresses));

    for (size_t a = 0; a < image.size(); ++a)
        image[a] = static_cast<uint8_t> (slots[a]);

    return true;
}
} // namespace twk
