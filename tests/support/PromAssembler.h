#pragma once

#include "TimingProgram.h"

#include <array>
#include <cstdint>

namespace twktest
{
/** Control-line levels wanted in each of the 256 states, in the decoder's own layout
    (1 = high). Start from all low and raise lines with setHigh(). */
using U15Lines = TimingProgram::Planes;

/** Sets a line high for `length` states from `first` on, wrapping past state 255. */
void setHigh (uint8_t (&line)[256], int first, int length = 1);

/** Builds the U15 image whose decoded control lines are exactly `wanted`: the inverse of the
    output register (byte a is seen in state a + 1) and latches B and C (C loads in states
    after one with write/hold high, B in all others, the other latch holding).

    Throws std::invalid_argument naming the state and line when the pattern can't be made:
    a level other than 0 or 1, a latch-B line changing where latch C loads, tap reset
    changing where latch B loads, or a latch that never loads holding a level it never took. */
std::array<uint8_t, 256> assembleU15 (const U15Lines& wanted);
} // namespace twktest
