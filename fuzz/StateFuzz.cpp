// Feeds arbitrary bytes to setStateInformation. Whatever the block holds, the
// processor must not crash, every parameter must stay inside its range, and the
// next rendered block must stay finite.

#include "FuzzHome.h"
#include "TarnwickProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace
{
struct Harness
{
    Harness()
    {
        processor = std::make_unique<TarnwickProcessor> (home.searchFolder);

        const juce::File proms (TWK_PROM_DATA_DIR);
        juce::String report;
        processor->loadPromFiles ({ proms.getChildFile ("u15.bin"), proms.getChildFile ("u35.bin"), proms.getChildFile ("ads1.bin") }, report);
        processor->prepareToPlay (48000.0, 64);
    }

    FuzzHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<TarnwickProcessor> processor; // saves its settings before the folder goes
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;
    auto& processor = *harness.processor;

    processor.setStateInformation (data, (int) juce::jmin (size, (size_t) 0x7fffffff));

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        const float raw = processor.apvts.getRawParameterValue (ranged->getParameterID())->load();
        if (! (raw >= range.start && raw <= range.end))
            std::abort();
    }

    harness.buffer.clear();
    harness.buffer.setSample (0, 0, 1.0f);
    processor.processBlock (harness.buffer, harness.midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < harness.buffer.getNumSamples(); ++i)
            if (! std::isfinite (harness.buffer.getSample (c, i)))
                std::abort();

    return 0;
}
