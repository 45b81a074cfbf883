// Writes the synthetic PROM set (raw images and reader text dumps) into a folder.
// Usage: make_synthetic_proms <output folder>

#include "SyntheticProms.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace
{
bool writeFile (const std::string& path, const void* data, size_t size)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (static_cast<const char*> (data), static_cast<std::streamsize> (size));
    // Closing before the check means a failed flush also counts as a write error.
    out.close();
    if (! out)
    {
        std::fprintf (stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

template <size_t N>
bool writeImage (const std::string& dir, const std::string& name, const std::array<uint8_t, N>& image)
{
    // The image's name doubles as the dump's title in its header line.
    const auto dump = twktest::readerTextDump (image.data(), static_cast<int> (N), name);
    // The text dump is written only after the raw image has been written successfully.
    return writeFile (dir + "/" + name + ".bin", image.data(), N)
           && writeFile (dir + "/" + name + ".txt", dump.data(), dump.size());
}
} // namespace

int main (int argc, char** argv)
{
    // Exits with 2 on wrong usage, 1 on a write failure or exception, and 0 on success.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    try
    {
        const std::string dir = argv[1];
        // Images are built and written in order, stopping at the first failed write; an assembler
        // rejection throws and is reported below.
        const bool ok = writeImage (dir, "u15", twktest::buildSyntheticU15())
                        && writeImage (dir, "u35", twktest::buildSyntheticU35())
                        && writeImage (dir, "ads1", twktest::buildSyntheticAds1());
        return ok ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }
}
