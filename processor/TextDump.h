#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twk
{
/** Reads a PROM reader's text dump with `addresses` records (256 or 32).

    A record is "Address:", a decimal number read as sscanf's %d would read it, then
    a bracketed bit list whose first eight digit groups give bits 0 to 7 (each group
    counts by the parity of its first digit). The text is taken byte for byte; line
    breaks mean nothing.

    Returns true and fills `image` with one byte per address on success; otherwise
    returns false, leaves `image` alone and sets `reason`. Never throws for bad input.
*/
bool readTextDump (const std::string& text, int addresses, std::vector<uint8_t>& image, std::string& reason);
} // namespace twk
