#include "PromAssembler.h"

#include <stdexcept>
#include <string>

namespace twktest
{
namespace
{
struct Line
{
    const char* name;
    const uint8_t* levels;
    int bit; // register bit that carries it
};

[[noreturn]] void reject (const char* line, int state, const std::string& why)
{
    throw std::invalid_argument ("U15 assembler: " + std::string (line) + " in state " + std::to_string (state)
                                 + " " + why);
}
} // namespace

void setHigh (uint8_t (&line)[256], int first, int length)
{
    for (int k = 0; k < length; ++k)
        line[(first + k) & 255] = 1;
}

std::array<uint8_t, 256> assembleU15 (const U15Lines& w)
{
    const Line direct[] = { { "RAM select", w.ramSelect, 0 }, { "RAM clock", w.ramClock, 1 }, { "write/hold", w.writeHold, 3 } };
    const Line latchB[] = { { "demux strobe", w.demuxStrobe, 4 }, { "MCCK", w.mcck, 5 }, { "RCCK", w.rcck, 6 }, { "MCL", w.mcl, 7 } };
    const Line tapReset { "tap reset", w.tapReset, 7 }; // latch C

    auto checkLevels = [] (const Line& line) {
        for (int s = 0; s < 256; ++s)
            if (line.levels[s] > 1)
                reject (line.name, s, "has level " + std::to_string (line.levels[s]) + "; levels are 0 or 1");
    };
    for (const auto& line : direct)
        checkLevels (line);
    for (const auto& line : latchB)
        checkLevels (line);
    checkLevels (tapReset);

    bool anyBLoad = false, anyCLoad = false;
    std::array<uint8_t, 256> reg {};

    for (int s = 0; s < 256; ++s)
    {
        const int prev = (s - 1) & 255;
        const bool cLoads = w.writeHold[prev] != 0;
        (cLoads ? anyCLoad : anyBLoad) = true;

        for (const auto& line : latchB)
            if (cLoads && line.levels[s] != line.levels[prev])
                reject (line.name, s, "changes, but latch C loads there (write/hold is high in state "
                                          + std::to_string (prev) + ")");

        if (! cLoads && tapReset.levels[s] != tapReset.levels[prev])
            reject (tapReset.name, s, "changes, but latch B loads there (write/hold is low in state "
                                          + std::to_string (prev) + ")");

        int value = 0;
        for (const auto& line : direct)
            value |= line.levels[s] << line.bit;

        // Bits 4 to 6 mean nothing to latch C, so they carry latch B's levels in every state;
        // bit 7 is MCL to latch B and tap reset to latch C, whichever loads.
        for (const auto& line : latchB)
            if (line.bit != 7)
                value |= line.levels[s] << line.bit;
        value |= (cLoads ? tapReset.levels[s] : w.mcl[s]) << 7;

        reg[static_cast<size_t> (s)] = static_cast<uint8_t> (value);
    }

    // A latch that never loads within the cycle keeps what it held before: latch C its
    // power-up 0; latch B the register of state 0, which it took in the very first pass
    // (write/hold reads 0 before that), so that register's bit 7 serves MCL and tap reset both.
    if (! anyCLoad && tapReset.levels[0] != 0)
        reject (tapReset.name, 0, "is high, but latch C never loads (write/hold is never high)");
    if (! anyBLoad && w.mcl[0] != tapReset.levels[0])
        reject ("MCL", 0, "differs from tap reset, but latch B never loads (write/hold is always high)");

    std::array<uint8_t, 256> image {};
    for (int a = 0; a < 256; ++a)
        image[static_cast<size_t> (a)] = reg[static_cast<size_t> ((a + 1) & 255)]; // byte a is seen in state a + 1
    return image;
}
} // namespace twktest
