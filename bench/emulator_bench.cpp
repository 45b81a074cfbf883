// Renders 10 s of mono noise through the emulator with the synthetic PROMs and
// the panel's default settings, in 512-sample blocks, and reports CPU time.
//
//   rate=48000 realtime=NN.N ns_per_sample=NN.N
//
// realtime is seconds of audio per second of CPU time on one thread. A checksum
// of the output goes to stderr, to confirm that a faster build renders the same.

#include "Emulator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
bool readImage (const std::string& name, uint8_t* dest, size_t size)
{
    const std::string path = std::string (TWK_TEST_DATA_DIR) + "/proms/" + name;
    std::ifstream in (path, std::ios::binary);
    const std::vector<char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    if (bytes.size() != size)
    {
        std::fprintf (stderr, "cannot read %s (need %zu bytes)\n", path.c_str(), size);
        return false;
    }
    std::memcpy (dest, bytes.data(), size);
    return true;
}

/** The parameters' defaults, mapped as the processor maps its raw values. */
Emulator::Parameters defaultParameters()
{
    Emulator::Parameters p;
    p.input = 7.0f / 10.0f;
    p.direct = 7.0f / 10.0f;
    p.delays[0] = 7.0f / 10.0f;
    p.delays[1] = 6.0f / 10.0f;
    p.delays[2] = 5.0f / 10.0f;
    p.delays[3] = 4.0f / 10.0f;
    p.feedback = 4.0f / 10.0f;
    p.lfEq = 10.0f / 10.0f;
    p.hfEq = 10.0f / 10.0f;
    p.feedbackFromEcho = false;
    p.reverbLong = false;
    p.program = 1;
    p.outputMixed = true;
    p.echoDelay = 120;
    p.outputTrimDb = 0.0f;
    p.converterToggling = false;
    return p;
}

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
    if (! readImage ("u15.bin", proms.u15.data(), proms.u15.size())
        || ! readImage ("u35.bin", proms.u35.data(), proms.u35.size())
        || ! readImage ("ads1.bin", proms.ads1.data(), proms.ads1.size()))
        return 1;
    proms.u15Loaded = proms.u35Loaded = proms.ads1Loaded = true;

    constexpr int blockSize = 512;
    constexpr double seconds = 10.0;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto emu = std::make_unique<Emulator>();
        emu->loadProms (proms);
        emu->prepare (rate);
        emu->reset();
        emu->params = defaultParameters();
        emu->snapParameters();

        const auto numSamples = static_cast<size_t> (rate * seconds);
        std::vector<float> in (numSamples), left (numSamples), right (numSamples);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (auto& x : in)
            x = noise (rng);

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
