/*
 * Loads the synthetic PROM images from the test data folder, and builds the same images from
 * tables and timing rules: U15 from control-line levels laid out in the SyntheticU15 frame and run
 * through the assembler, U35 from fixed tap tables, and ADS-1 from step bits spread evenly over
 * each column. The generator tool writes the built images to disk, and tests read them back
 * through syntheticProms(), which throws on a missing or short file. readerTextDump renders any
 * image in the PROM reader's text form.
 */
#include "SyntheticProms.h"

#include "PromAssembler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace twktest
{
std::vector<uint8_t> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    // A stream that failed to open yields an empty vector, which load() below rejects as the wrong
    // size.
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

std::string promDataDir()
{
    return std::string (TWK_TEST_DATA_DIR) + "/proms";
}

PromSet syntheticProms()
{
    auto load = [] (const char* name, auto& image) {
        const auto bytes = readFile (promDataDir() + "/" + name);
        // Missing and truncated files both fail here, since the read's length then differs from
        // the image's fixed size.
        if (bytes.size() != image.size())
            throw std::runtime_error (std::string ("synthetic PROM missing or wrong size: ") + name);
        std::copy (bytes.begin(), bytes.end(), image.begin());
    };

    PromSet set;
    load ("u15.bin", set.u15);
    load ("u35.bin", set.u35);
    load ("ads1.bin", set.ads1);
    set.u15Loaded = set.u35Loaded = set.ads1Loaded = true;
    return set;
}

// Early taps close together, late ones spreading out; the two sets share no value.
const std::array<uint8_t, 15> syntheticMediumTaps { 3, 7, 12, 17, 23, 31, 38, 47, 56, 67, 79, 91, 106, 121, 139 };
const std::array<uint8_t, 15> syntheticLongTaps { 5, 11, 19, 27, 37, 49, 61, 76, 92, 111, 131, 154, 179, 206, 233 };

// Taps 1, 3, 5, 7 go left, 2, 4, 6, 8 right.
const std::array<std::array<uint8_t, 8>, 16> syntheticAuditionTaps { {
    { 5, 7, 10, 13, 16, 19, 23, 27 },             // Room 1
    { 8, 11, 15, 19, 24, 29, 35, 41 },            // Room 2
    { 12, 17, 23, 29, 36, 44, 53, 62 },           // Room 3
    { 17, 24, 32, 41, 51, 62, 75, 89 },           // Room 4
    { 6, 6, 12, 12, 18, 18, 24, 24 },             // Comb 6
    { 10, 10, 20, 20, 30, 30, 40, 40 },           // Comb 10
    { 22, 22, 44, 44, 66, 66, 88, 88 },           // Comb 22
    { 38, 38, 76, 76, 114, 114, 152, 152 },       // Comb 38
    { 14, 16, 19, 21, 25, 27, 31, 34 },           // Fatty
    { 41, 47, 67, 73, 97, 109, 139, 151 },        // Cloud
    { 58, 62, 59, 63, 60, 64, 61, 65 },           // Slap I
    { 96, 104, 98, 106, 100, 108, 102, 110 },     // Slap II
    { 144, 156, 147, 159, 150, 162, 153, 165 },   // Slap III
    { 120, 120, 240, 240, 120, 120, 240, 240 },   // Repeats 2
    { 80, 80, 160, 160, 240, 240, 80, 80 },       // Repeats 3
    { 60, 60, 120, 120, 180, 180, 240, 240 },     // Repeats 4
} };

const std::array<int, 8> syntheticAds1Speeds { 3, 5, 7, 9, 12, 16, 20, 25 };

std::array<uint8_t, 256> buildSyntheticU15()
{
    using L = SyntheticU15;
    U15Lines lines {};

    // With inputHoldState 1 and writeState 5 this holds write/hold high for 5 states, 1 to 5, so
    // latch C loads in states 2 to 6.
    setHigh (lines.writeHold, L::inputHoldState, L::writeState - L::inputHoldState + 1);
    // Tap reset is high for 4 - 2 = 2 states, 2 and 3; both lie inside latch C's loading window,
    // which lets the assembler accept its changes.
    setHigh (lines.tapReset, L::tapResetState, L::addressStepState - L::tapResetState);

    auto ramCycle = [&lines] (int state) {
        // RAM select covers the state before the access and the access itself, while the clock is
        // high in the access state alone.
        setHigh (lines.ramSelect, state - 1, 2);
        setHigh (lines.ramClock, state);
    };
    ramCycle (L::writeState);

    // p = 0 gets no RCCK or strobe because the wrap at state 200 fills slot 0; for p = 4, pair 2
    // has MCL high at 42 to 43 and MCCK high at 44 to 45, and the read falls at 47.
    for (int p = 0; p < 24; ++p)
    {
        if (p > 0)
        {
            setHigh (lines.rcck, L::rcckState (p), 2);
            setHigh (lines.demuxStrobe, L::strobeState (p), 2);
        }
        if (p % 2 == 0 && p < 16)
        {
            setHigh (lines.mcl, L::mclRiseState (p / 2), 2);
            setHigh (lines.mcck, L::mcckRiseState (p / 2), L::mcckFallState (p / 2) - L::mcckRiseState (p / 2));
        }
        ramCycle (L::readState (p));
    }

    // positionStart(24) is 200, so this is the 24th RCCK and strobe, storing position 23's read
    // into slot 0.
    setHigh (lines.rcck, L::wrapState, 2);
    setHigh (lines.demuxStrobe, L::wrapState, 2);

    return assembleU15 (lines);
}

std::array<uint8_t, 256> buildSyntheticU35()
{
    std::array<uint8_t, 256> image {}; // bytes 15, 31 and 32-127 are never read
    std::copy (syntheticMediumTaps.begin(), syntheticMediumTaps.end(), image.begin());
    // The long taps start at byte 16, which leaves byte 15 zero.
    std::copy (syntheticLongTaps.begin(), syntheticLongTaps.end(), image.begin() + 16);
    for (size_t k = 0; k < 16; ++k)
        std::copy (syntheticAuditionTaps[k].begin(), syntheticAuditionTaps[k].end(), image.begin() + 128 + 8 * k);
    return image;
}

std::array<uint8_t, 32> buildSyntheticAds1()
{
    // Column q gets its set bits spread evenly over the 32 bytes, each column from its own phase.
    std::array<uint8_t, 32> image {};
    for (int q = 0; q < 8; ++q)
    {
        const int count = syntheticAds1Speeds[static_cast<size_t> (q)];
        for (int i = 0; i < 32; ++i)
        {
            // Each column is shifted 4 bytes from the one before it, so steps of different columns
            // seldom land in the same byte.
            const int j = (i + 4 * q) & 31;
            // Sets a bit wherever floor(j * count / 32) goes up; that value climbs from 0 to count
            // across j = 0..31, giving exactly count bits. For count 3 these are j = 10, 21 and
            // 31.
            if ((j + 1) * count / 32 > j * count / 32)
                image[static_cast<size_t> (i)] = static_cast<uint8_t> (image[static_cast<size_t> (i)] | (1 << q));
        }
    }
    return image;
}

std::string readerTextDump (const uint8_t* bytes, int count, const std::string& title)
{
    std::string text = "PROM reader dump: " + title + ", " + std::to_string (count) + " x 8 bits, LSB first\n\n";
    char line[80];
    for (int a = 0; a < count; ++a)
    {
        const int v = bytes[a];
        // Bits run from bit 0 to bit 7, followed by the whole byte in hex: 0x05 prints as [1, 0,
        // 1, 0, 0, 0, 0, 0]  (0x05).
        std::snprintf (line, sizeof (line), "Address: %-3d  Data: [%d, %d, %d, %d, %d, %d, %d, %d]  (0x%02X)\n", a,
                       v & 1, (v >> 1) & 1, (v >> 2) & 1, (v >> 3) & 1, (v >> 4) & 1, (v >> 5) & 1, (v >> 6) & 1,
                       (v >> 7) & 1, v);
        text += line;
    }
    return text;
}
} // namespace twktest
