// The audio path must never allocate: rendering is counted with the test program's
// counting allocation functions.

#include "AllocationCounter.h"
#include "Emulator.h"
#include "EmulatorRig.h"
#include "SyntheticProms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Renders the input in consecutive blocks of blockSize and counts allocations only while the loop
// runs; the last block is shorter when sizes do not divide, e.g. 4800 samples at 512 end with 192.
int64_t allocationsDuring (Emulator& emu, const std::vector<float>& in, std::vector<float>& left,
                           std::vector<float>& right, int blockSize)
{
    twktest::AllocationCounter allocations;
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (in.size() - pos, static_cast<size_t> (blockSize)));
        emu.render (in.data() + pos, left.data() + pos, right.data() + pos, n);
    }
    return allocations.count();
}

void expectNoAllocations (const PromSet& proms)
{
    for (double rate : { 8000.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto emu = twktest::makeEmulator (rate, proms);

        // A fixed seed gives the same noise for each rate.
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        // Buffers are a tenth of a second long and built before any counter exists, so their
        // allocations are not counted.
        std::vector<float> in (static_cast<size_t> (rate / 10)), left (in.size()), right (in.size());
        for (auto& x : in)
            x = dist (rng);

        // Counting works: building the buffers allocated.
        {
            // A known allocation must register, otherwise a zero count could only mean counting
            // was not active.
            twktest::AllocationCounter probe;
            std::vector<float> scratch (16);
            EXPECT_GT (probe.count(), 0);
        }

        EXPECT_EQ (allocationsDuring (*emu, in, left, right, 512), 0);

        // And again after a re-prepare at another rate.
        emu->prepare (rate == 48000.0 ? 44100.0 : 48000.0);
        // Block size 37 does not divide the buffer, so block edges fall at odd points; the
        // re-prepare switches 48000 to 44100 and any other rate to 48000, so the rate always
        // changes.
        EXPECT_EQ (allocationsDuring (*emu, in, left, right, 37), 0);
    }
}
} // namespace

TEST (RenderAllocation, DirectPathOnly)
{
    expectNoAllocations (PromSet {});
}

TEST (RenderAllocation, RandomPromsWithWetPath)
{
    std::mt19937 rng (99);
    expectNoAllocations (twktest::randomProms (rng));
}

TEST (RenderAllocation, SyntheticProms)
{
    expectNoAllocations (twktest::syntheticProms());
}
