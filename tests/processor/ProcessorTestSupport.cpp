#include "ProcessorTestSupport.h"

namespace twktest
{
bool sameImages (const PromSet& a, const PromSet& b)
{
    return a.u15 == b.u15 && a.u35 == b.u35 && a.ads1 == b.ads1
        && a.u15Loaded == b.u15Loaded && a.u35Loaded == b.u35Loaded && a.ads1Loaded == b.ads1Loaded;
}
} // namespace twktest
