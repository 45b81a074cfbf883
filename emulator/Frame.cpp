#include "Emulator.h"

void Emulator::runFrame (const float*, float* out)
{
    for (int i = 0; i < 8; ++i)
        out[i] = 0.0f;
}
