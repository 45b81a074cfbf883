#include "ProcessorTestSupport.h"

namespace twktest
{
ScopedHome::ScopedHome()
    : previous (std::getenv ("HOME"))
{
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
}

ScopedHome::~ScopedHome()
{
    setenv ("HOME", previous.toRawUTF8(), 1);
}

bool sameImages (const PromSet& a, const PromSet& b)
{
    return a.u15 == b.u15 && a.u35 == b.u35 && a.ads1 == b.ads1
        && a.u15Loaded == b.u15Loaded && a.u35Loaded == b.u35Loaded && a.ads1Loaded == b.ads1Loaded;
}
} // namespace twktest
