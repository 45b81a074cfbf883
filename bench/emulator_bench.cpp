// Renders 10 s of mono noise through the emulator with the synthetic PROMs and
// the panel's default settings, in 512-sample blocks, and reports CPU time.
//
//   rate=48000 realtime=NN.N ns_per_sample=NN.N
//
// realtime is seconds of audio per second of CPU time on one thread. A checksum
// of the output goes to stderr, to confirm that a faster build renders the same.

#include "EmulatorRig.h"
#include "SyntheticProms.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <vector>

namespace
{
double cpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + static_cast<double> (ts.tv_nsec) * 1e-9;
}

uint64_t fnv1a (const std::vector<float>& v, uint64_t hash)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (v.data());
    for (size_t i = 0; i < v.size() * sizeof (float); ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}
} // namespace

int main()
{
    PromSet proms;
    try
    {
        proms = twktest::syntheticProms();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }

    constexpr int blockSize = 512;
    constexpr double seconds = 10.0;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto emu = twktest::makeEmulator (rate, proms, twktest::panelDefaults());

        const auto numSamples = static_cast<size_t> (rate * seconds);
        const auto in = twktest::noise (numSamples, 0.5f, 1);
        std::vector<float> left (numSamples), right (numSamples);

        const double start = cpuSeconds();
        for (size_t pos = 0; pos < numSamples; pos += blockSize)
        {
            const auto n = static_cast<int> (std::min<size_t> (blockSize, numSamples - pos));
            emu->render (in.data() + pos, left.data() + pos, right.data() + pos, n);
        }
        const double elapsed = cpuSeconds() - start;

        std::printf ("rate=%.0f realtime=%.1f ns_per_sample=%.1f\n", rate, seconds / elapsed,
                     elapsed * 1e9 / static_cast<double> (numSamples));
        std::fflush (stdout);
        std::fprintf (stderr, "rate=%.0f checksum=%016llx\n", rate,
                      static_cast<unsigned long long> (fnv1a (right, fnv1a (left, 0xcbf29ce484222325ull))));
    }

    return 0;
}
