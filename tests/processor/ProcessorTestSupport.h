#pragma once

#include "AllocationCounter.h"
#include "SharedCodeTestSupport.h"
#include "SyntheticProms.h"
#include "TarnwickProcessor.h"

#include <atomic>
#include <cstdint>

/** Reaches the processor's private state where a test must hold or read it. */
struct TarnwickProcessorTestAccess
{
    static juce::SpinLock& lock (TarnwickProcessor& p) { return p.engineLock; }
    static Emulator& engine (TarnwickProcessor& p) { return *p.engine; }
    static bool paramsDirty (TarnwickProcessor& p) { return p.paramsDirty.load(); }
    static const juce::AudioBuffer<float>& monoBuffer (TarnwickProcessor& p) { return p.monoBuffer; }
    static const juce::AudioBuffer<float>& bypassDelay (TarnwickProcessor& p) { return p.bypassDelay; }
    static double engineSampleRate (TarnwickProcessor& p) { return p.engineSampleRate; }
};

namespace twktest
{
/** Points the user's folders, and with them the settings file, at a fresh folder while alive. */
struct ScopedHome
{
    TempFolder home;
    ScopedUserHome user { home.folder };
};

/** True when both sets hold the same images and flags. */
bool sameImages (const PromSet& a, const PromSet& b);
} // namespace twktest
