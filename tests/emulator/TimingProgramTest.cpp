#include "TimingProgram.h"

#include <gtest/gtest.h>

#include <array>

TEST (TimingProgram, AllZeroImageHasNoEvents)
{
    std::array<uint8_t, 256> image {};
    TimingProgram t;
    t.decode (image.data());
    EXPECT_TRUE (t.events.empty());
    EXPECT_EQ (t.inputHoldState, -1);
    EXPECT_FALSE (t.hasExpectedSequence());
}
