// The audio thread keeps rendering while the message thread loads PROMs (rebuilding
// the emulator), restores state and re-prepares at changing rates. Run under
// ThreadSanitizer in CI; here it checks that every block is either rendered or
// silent and that nothing ever leaves the valid range.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

TEST (ProcessorStress, AudioRunsWhileTheMessageThreadRebuildsRestoresAndPrepares)
{
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };
    processor.prepareToPlay (48000.0, 512);

    juce::MemoryBlock state;
    processor.apvts.getParameter (twk::ParamIDs::feedback)->setValueNotifyingHost (0.9f);
    processor.getStateInformation (state);

    const auto files = twktest::syntheticPromFiles();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 16.0f)
                        badSamples.fetch_add (1);

            (void) processor.getPeakBits();
            (void) processor.getTapModulation (blocks.load());
            blocks.fetch_add (1);
        }
    });

    const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0 };
    const int blockSizes[] = { 512, 64, 1024, 0, 480 };

    for (int round = 0; round < 100; ++round)
    {
        juce::String report;
        EXPECT_TRUE (processor.loadPromFiles (files, report)) << report;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.prepareToPlay (rates[round % 4], blockSizes[round % 5]);
        processor.rebuildEngine();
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
}
