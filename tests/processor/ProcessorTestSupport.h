#pragma once

#include "AllocationCounter.h"
#include "SharedCodeTestSupport.h"
#include "SyntheticProms.h"
#include "TarnwickProcessor.h"

#include <atomic>
#include <cstdint>
#include <thread>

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

/** A FIFO that tells whether anything opened it. A reader that opens a FIFO waits for a
    writer, and a read then waits for data: a watcher thread plays the writer whenever a
    reader holds the FIFO (only then does a non-blocking open for writing succeed), which
    lets such a reader go on, with nothing to read, and marks the FIFO as opened. So a
    test of code that would block on it fails instead of hanging. POSIX only. */
#if ! JUCE_WINDOWS
class WatchedFifo
{
public:
    explicit WatchedFifo (const juce::File& file);
    ~WatchedFifo();

    bool wasOpened() const { return opened.load(); }

private:
    std::atomic<bool> stop { false };
    std::atomic<bool> opened { false };
    std::thread watcher;
};
#endif

/** True when both sets hold the same images and flags. */
bool sameImages (const PromSet& a, const PromSet& b);
} // namespace twktest
