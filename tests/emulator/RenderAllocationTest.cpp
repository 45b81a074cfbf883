// Replaces the global allocation functions of the whole test program with
// counting ones, so that the audio path can be shown never to allocate.

#include "Emulator.h"
#include "EmulatorRig.h"
#include "SyntheticProms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace
{
std::atomic<long> allocationCount { 0 };

void* countedAllocate (std::size_t size)
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    allocationCount.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }

namespace
{
long allocationsDuring (Emulator& emu, const std::vector<float>& in, std::vector<float>& left, std::vector<float>& right,
                        int blockSize)
{
    const long before = allocationCount.load();
    for (size_t pos = 0; pos < in.size(); pos += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (in.size() - pos, static_cast<size_t> (blockSize)));
        emu.render (in.data() + pos, left.data() + pos, right.data() + pos, n);
    }
    return allocationCount.load() - before;
}

void expectNoAllocations (const PromSet& proms)
{
    for (double rate : { 8000.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto emu = twktest::makeEmulator (rate, proms);

        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> in (static_cast<size_t> (rate / 10)), left (in.size()), right (in.size());
        for (auto& x : in)
            x = dist (rng);

        // Counting works: building the buffers allocated.
        const long probe = allocationCount.load();
        std::vector<float> scratch (16);
        EXPECT_GT (allocationCount.load(), probe);

        EXPECT_EQ (allocationsDuring (*emu, in, left, right, 512), 0);

        // And again after a re-prepare at another rate.
        emu->prepare (rate == 48000.0 ? 44100.0 : 48000.0);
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
