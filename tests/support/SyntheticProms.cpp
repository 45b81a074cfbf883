#include "SyntheticProms.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace twktest
{
std::vector<uint8_t> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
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
} // namespace twktest
