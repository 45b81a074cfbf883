#pragma once

#include <cstdint>

namespace twktest
{
/** Counts calls of the global operator new made on the calling thread while alive.
    A test program gets the counting allocation functions by linking twk_allocation_counter. */
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();
    int64_t count() const;
};
} // namespace twktest
