#include "Emulator.h"

void Emulator::prepare (double hostSampleRate)
{
    sampleRate = hostSampleRate;
}

void Emulator::render (const float*, float* outL, float* outR, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        outL[i] = outR[i] = 0.0f;
}
