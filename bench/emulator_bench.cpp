// Renders 10 s of mono noise through the emulator with the synthetic PROMs and
// the panel's default settings, in 512-sample blocks, and reports CPU time.
//
//   rate=48000 realtime=NN.N ns_per_sample=NN.N
//
// realtime is seconds of audio per second of CPU time on one thread. A checksum
// of the output goes to stderr, to confirm that a faster build renders the same.
//
// emulator_bench --checksums renders 2 s for each of three settings at eight rates
// from 32 to 192 kHz and prints one checksum a case, untimed:
//
//   rate=48000 settings=echo checksum=0123456789abcdef
//
// Builds for different platforms must print the very same lines (scripts/build-windows.sh
// compares the Windows build's, run under Wine, with the Linux build's).

#include "EmulatorRig.h"
#include "SyntheticProms.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace
{
double cpuSeconds()
{
   #ifdef _WIN32
    FILETIME creation {}, exit {}, kernel {}, user {};
    GetProcessTimes (GetCurrentProcess(), &creation, &exit, &kernel, &user);
    const auto ticks = [] (const FILETIME& t) { return (static_cast<uint64_t> (t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double> (ticks (kernel) + ticks (user)) * 1e-7;
   #else
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + static_cast<double> (ts.tv_nsec) * 1e-9;
   #endif
}

uint64_t fnv1a (const std::vector<float>& v, uint64_t hash)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (v.data());
    for (size_t i = 0; i < v.size() * sizeof (float); ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

constexpr int blockSize = 512;

/** Renders `seconds` of the same noise at `rate` and returns both channels' checksum;
    the CPU time spent rendering goes to `elapsed`. */
uint64_t render (const PromSet& proms, const Emulator::Parameters& params, double rate, double seconds, double& elapsed)
{
    auto emu = twktest::makeEmulator (rate, proms, params);

    const auto numSamples = static_cast<size_t> (rate * seconds);
    const auto in = twktest::noise (numSamples, 0.5f, 1);
    std::vector<float> left (numSamples), right (numSamples);

    const double start = cpuSeconds();
    for (size_t pos = 0; pos < numSamples; pos += blockSize)
    {
        const auto n = static_cast<int> (std::min<size_t> (blockSize, numSamples - pos));
        emu->render (in.data() + pos, left.data() + pos, right.data() + pos, n);
    }
    elapsed = cpuSeconds() - start;

    return fnv1a (right, fnv1a (left, 0xcbf29ce484222325ull));
}

void printChecksums (const PromSet& proms)
{
    // The panel's defaults; the echo path with the other switch positions and a
    // converter that toggles; a long, dense reverb fed back hard.
    auto echo = twktest::panelDefaults();
    echo.feedbackFromEcho = true;
    echo.program = 13;
    echo.outputMixed = false;
    echo.echoDelay = 310;
    echo.lfEq = 0.3f;
    echo.hfEq = 0.6f;
    echo.outputTrimDb = -4.5f;
    echo.converterToggling = true;

    auto dense = twktest::panelDefaults();
    dense.reverbLong = true;
    dense.program = 9;
    dense.feedback = 0.85f;
    dense.input = 0.95f;

    const std::pair<const char*, Emulator::Parameters> settings[] { { "defaults", twktest::panelDefaults() },
                                                                    { "echo", echo },
                                                                    { "dense", dense } };

    for (double rate : { 32000.0, 44100.0, 48000.0, 64000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        for (const auto& [name, params] : settings)
        {
            double elapsed = 0.0;
            const auto checksum = render (proms, params, rate, 2.0, elapsed);
            std::printf ("rate=%.0f settings=%s checksum=%016llx\n", rate, name, static_cast<unsigned long long> (checksum));
        }
    }
}
} // namespace

int main (int argc, char** argv)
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

    if (argc > 1 && std::strcmp (argv[1], "--checksums") == 0)
    {
        printChecksums (proms);
        return 0;
    }

    constexpr double seconds = 10.0;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        double elapsed = 0.0;
        const auto checksum = render (proms, twktest::panelDefaults(), rate, seconds, elapsed);
        const auto numSamples = static_cast<size_t> (rate * seconds);

        std::printf ("rate=%.0f realtime=%.1f ns_per_sample=%.1f\n", rate, seconds / elapsed,
                     elapsed * 1e9 / static_cast<double> (numSamples));
        std::fflush (stdout);
        std::fprintf (stderr, "rate=%.0f checksum=%016llx\n", rate, static_cast<unsigned long long> (checksum));
    }

    return 0;
}
