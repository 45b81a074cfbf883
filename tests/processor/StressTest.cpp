// The audio thread keeps rendering, now and then bypassed, while the message thread loads
// PROMs (rebuilding the emulator), restores state, re-prepares at changing rates and
// rebuilds. Run under ThreadSanitizer in CI; here it checks that every block is either
// rendered or silent, that nothing ever leaves the valid range, and that blocks really
// ran while each kind of work was in progress.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
enum Work
{
    idle,
    load,
    restore,
    prepare,
    rebuild,
    numWork
};

const char* const workNames[] = { "idle", "load", "restore", "prepare", "rebuild" };
} // namespace

TEST (ProcessorStress, AudioRunsWhileTheMessageThreadRebuildsRestoresAndPrepares)
{
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };
    processor.prepareToPlay (48000.0, 512);

    juce::MemoryBlock state;
    processor.apvts.getParameter (twk::ParamIDs::feedback)->setValueNotifyingHost (0.9f);
    processor.getStateInformation (state);

    const auto files = twktest::syntheticPromFiles();

    // What the message thread is doing, and a count of the pieces of work it has begun.
    // A block ran during a piece of work when that piece was in progress before the block
    // began and still after it ended.
    std::atomic<int> current { idle };
    std::atomic<int> started { 0 };

    // The framework never runs the bypassed path and prepareToPlay at once (its own lock
    // keeps them apart); the test does the same. The rendering path needs no such help.
    std::mutex bypassAndPrepare;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badSamples { 0 };
    std::array<std::atomic<int>, numWork> processedDuring {}; // processBlock, whatever came out
    std::array<std::atomic<int>, numWork> renderedDuring {};  // of those, blocks with sound
    std::array<std::atomic<int>, numWork> bypassedDuring {};

    std::thread audio ([&]
    {
        // Short blocks as well as long ones, so that even quick work spans whole blocks.
        juce::AudioBuffer<float> buffers[] = { juce::AudioBuffer<float> (2, 480), juce::AudioBuffer<float> (2, 48) };
        juce::MidiBuffer midi;
        juce::Random random (7);

        for (int block = 0; ! stop.load(); ++block)
        {
            auto& buffer = buffers[block % 2];

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            const bool bypassed = block % 3 == 2;
            const int workBefore = current.load();
            const int startsBefore = started.load();

            if (bypassed)
            {
                const std::lock_guard<std::mutex> hold (bypassAndPrepare);
                processor.processBlockBypassed (buffer, midi);
            }
            else
            {
                processor.processBlock (buffer, midi);
            }

            const bool during = workBefore != idle && current.load() == workBefore && started.load() == startsBefore;
            bool sound = false;

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float v = buffer.getSample (c, i);
                    sound = sound || v != 0.0f;

                    if (! std::isfinite (v) || std::abs (v) > 16.0f)
                        badSamples.fetch_add (1);
                }
            }

            if (during)
            {
                const auto w = (size_t) workBefore;
                (bypassed ? bypassedDuring : processedDuring)[w].fetch_add (1);

                if (! bypassed && sound)
                    renderedDuring[w].fetch_add (1);
            }

            (void) processor.getPeakBits();
            (void) processor.getTapModulation (block);
            blocks.fetch_add (1);
        }
    });

    const auto doing = [&] (Work work, auto&& job)
    {
        started.fetch_add (1);
        current.store (work);
        job();
        current.store (idle);
    };

    const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0 };
    const int blockSizes[] = { 512, 64, 1024, 0, 480 };

    // Blocks with sound and bypassed blocks ran during each kind of work; during a
    // re-prepare, which holds the emulator (so its blocks are mostly silent), processBlock
    // ran. Rounds go on until all of that was seen, within a bound chance never reaches.
    const auto allSeen = [&]
    {
        for (int w = load; w < numWork; ++w)
        {
            const bool seen = w == prepare ? processedDuring[(size_t) w].load() > 0
                                           : renderedDuring[(size_t) w].load() > 0 && bypassedDuring[(size_t) w].load() > 0;
            if (! seen)
                return false;
        }

        return true;
    };

    int round = 0;

    for (; round < 100 || (! allSeen() && round < 2000); ++round)
    {
        doing (load, [&]
        {
            juce::String report;
            EXPECT_TRUE (processor.loadPromFiles (files, report)) << report;
        });
        doing (restore, [&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
        doing (prepare, [&]
        {
            const std::lock_guard<std::mutex> hold (bypassAndPrepare);
            processor.prepareToPlay (rates[round % 4], blockSizes[round % 5]);
        });
        doing (rebuild, [&] { processor.rebuildEngine(); });
        std::this_thread::yield();
    }

    // Let the audio thread see the last emulator before it stops.
    const int seen = blocks.load();
    while (blocks.load() < seen + 3)
        std::this_thread::yield();

    stop.store (true);
    audio.join();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_TRUE (processor.proms.allLoaded());

    juce::String counts;
    for (int w = load; w < numWork; ++w)
        counts << "\n" << workNames[w] << ": " << processedDuring[(size_t) w].load() << " processed, "
               << renderedDuring[(size_t) w].load() << " with sound, " << bypassedDuring[(size_t) w].load() << " bypassed";

    EXPECT_TRUE (allSeen()) << "blocks that ran during each kind of work, after " << round << " rounds:" << counts;
}
