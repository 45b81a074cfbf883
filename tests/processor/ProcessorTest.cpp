/*
 * Tests the audio processor end to end: its fixed answers to the host, the bus layouts it accepts,
 * how raw parameter values reach an Emulator, rendering against a reference Emulator, bypass
 * delay, prepare with unusable rates, non-finite input, and the saved state format with its
 * refusal of malformed blocks. Rendering tests call prepareToPlay, then installSyntheticProms,
 * then referenceEngine, so the reference starts from the same images, rate and parameters as the
 * processor's own engine and outputs can be compared bit for bit. Private members such as the
 * engine, mono buffer, bypass ring, lock and dirty flag are reached through
 * TarnwickProcessorTestAccess.
 */
#include "EmulatorRig.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using Access = TarnwickProcessorTestAccess;
using twktest::repeated;

namespace
{
/** A processor whose start-up search looks in an empty folder. */
struct ProcessorFixture : ::testing::Test
{
    // Declared before the processor, so the folder exists when the processor's constructor
    // searches it and is destroyed after it.
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };
    juce::MidiBuffer midi;
};

/** The processor with every bus layout allowed, for the layouts a host may still force. */
struct AnyLayoutProcessor : TarnwickProcessor
{
    using TarnwickProcessor::TarnwickProcessor;
    // Accepts every layout so setInputChannels can force the one- and zero-input cases; the plain
    // processor refuses a disabled input bus, as BusLayouts shows.
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

// Sets input bus 0 to numInputs channels, or disables it for 0; canonicalChannelSet gives mono for
// 1 and stereo for 2. The asserts stop the test if the layout is refused.
void setInputChannels (juce::AudioProcessor& p, int numInputs)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = numInputs == 0 ? juce::AudioChannelSet::disabled()
                                                        : juce::AudioChannelSet::canonicalChannelSet (numInputs);
    ASSERT_TRUE (p.setBusesLayout (layout));
    ASSERT_EQ (p.getTotalNumInputChannels(), numInputs);
}

// The Twins tests rely on two calls with the same seed giving identical samples.
std::vector<float> noise (int n, unsigned seed)
{
    return twktest::noise ((size_t) n, 0.3f, seed);
}

/** A stereo block of noise, and the two channels as they went in. */
struct NoiseBlock
{
    // Keeps copies of the input in left and right because processBlock overwrites the buffer in
    // place with its output.
    NoiseBlock (int n, int seedLeft, int seedRight)
        : left (noise (n, seedLeft)), right (noise (n, seedRight)), buffer (2, n)
    {
        buffer.copyFrom (0, 0, left.data(), n);
        buffer.copyFrom (1, 0, right.data(), n);
    }

    std::vector<float> left, right;
    juce::AudioBuffer<float> buffer;
};

/** An emulator built the way the processor builds its own. */
std::unique_ptr<Emulator> referenceEngine (TarnwickProcessor& p, double rate)
{
    // Should follow the same steps as the processor's own engine set-up, or the bit-exact
    // comparisons fail.
    auto e = std::make_unique<Emulator>();
    e->loadProms (p.proms);
    e->prepare (rate);
    e->reset();
    p.pushParameters (*e);
    e->snapParameters();
    return e;
}

void setRaw (TarnwickProcessor& p, const juce::String& id, float value)
{
    // Writes the raw atomic directly, skipping the parameter's range and grid, so out-of-range and
    // off-grid values reach pushParameters.
    p.apvts.getRawParameterValue (id)->store (value);
}

bool bitEqual (const float* a, const float* b, int n)
{
    // Compares bytes rather than values, so a 0 against a -0 fails and a NaN equal to a NaN
    // passes; the tests demand identical bits.
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}

/** Renders `mono` through the reference emulator in the given pieces and expects both
    output channels of `buffer` to match it bit for bit. */
void expectRenderedAs (const juce::AudioBuffer<float>& buffer, Emulator& reference, const std::vector<float>& mono,
                       std::initializer_list<int> pieces)
{
    const auto n = mono.size();
    std::vector<float> outL (n), outR (n);
    size_t pos = 0;

    // Rendering in the processor's own pieces keeps any state carried between calls the same; for
    // example {1024, 476} covers 1500 samples rendered at most 1024 at a time.
    for (int len : pieces)
    {
        reference.render (mono.data() + pos, outL.data() + pos, outR.data() + pos, len);
        pos += (size_t) len;
    }

    // Stops the check if the pieces do not cover the input exactly.
    ASSERT_EQ (pos, n);
    ASSERT_EQ ((size_t) buffer.getNumSamples(), n);
    EXPECT_TRUE (bitEqual (buffer.getReadPointer (0), outL.data(), (int) n));
    EXPECT_TRUE (bitEqual (buffer.getReadPointer (1), outR.data(), (int) n));
}
} // namespace

//==============================================================================
TEST_F (ProcessorFixture, FixedAnswers)
{
    EXPECT_EQ (processor.getName(), "Tarnwick");
    EXPECT_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (7), "Unit");
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    // Before any block is rendered the meters read zero.
    EXPECT_EQ (processor.getPeakBits(), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (processor.getTapModulation (i), 0);
    // The mono buffer already holds 1024 samples before any prepareToPlay.
    EXPECT_EQ (Access::monoBuffer (processor).getNumSamples(), 1024);
    // The first emulator is prepared for 48000 Hz and its latency reported at once.
    EXPECT_EQ (Access::engineSampleRate (processor), 48000.0);
    EXPECT_GT (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getLatencySamples(), Access::engine (processor).latencySamples);
    // The ring takes the latency's length at the first prepareToPlay.
    EXPECT_EQ (Access::bypassDelay (processor).getNumSamples(), 1);
}

// Only a stereo output is accepted, fed by a mono or stereo input; a disabled or surround input
// and a mono or disabled output are refused.
TEST_F (ProcessorFixture, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    // A layout with no input bus at all is refused as well.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInputBus));
}

//==============================================================================
TEST_F (ProcessorFixture, PushParametersMapsRawValues)
{
    using namespace twk;
    setRaw (processor, ParamIDs::input, 7.0f);
    setRaw (processor, ParamIDs::direct, 0.01f);
    for (int i = 0; i < 4; ++i)
        setRaw (processor, ParamIDs::delays[i], 1.0f + (float) i);
    setRaw (processor, ParamIDs::feedback, 3.33f);
    setRaw (processor, ParamIDs::lfEq, 10.0f);
    setRaw (processor, ParamIDs::hfEq, 0.0f);
    setRaw (processor, ParamIDs::outputTrim, -23.9f);

    // Knob values reach the emulator divided by 10, so 3.33 becomes 0.333; the trim passes through
    // in dB unchanged.
    Emulator e;
    processor.pushParameters (e);
    // Exact equality means the processor must divide by 10.0f; multiplying by 0.1f can round
    // differently.
    EXPECT_EQ (e.params.input, 7.0f / 10.0f);
    EXPECT_EQ (e.params.direct, 0.01f / 10.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.params.delays[i], (1.0f + (float) i) / 10.0f);
    EXPECT_EQ (e.params.feedback, 3.33f / 10.0f);
    EXPECT_EQ (e.params.lfEq, 1.0f);
    EXPECT_EQ (e.params.hfEq, 0.0f);
    EXPECT_EQ (e.params.outputTrimDb, -23.9f);
}

TEST_F (ProcessorFixture, PushParametersRoundsClampsAndComparesStrictly)
{
    using namespace twk;
    struct Case
    {
        float program, echo, choice;
        int expectedProgram, expectedEcho;
        bool choiceOn;
    };
    // Program and echo delay are rounded half away from zero and clamped to 0..15 and 1..255: 15.6
    // rounds to 16 and clamps to 15, 254.5 rounds to 255, -3 clamps to 1. The switches are on only
    // strictly above 0.5.
    const Case cases[] = {
        { 15.6f, 0.0f, 0.5f, 15, 1, false },      // exactly 0.5 is not above 0.5, and not below it
        { -0.4f, 300.0f, 0.5001f, 0, 255, true },
        { 2.5f, 0.5f, 0.4999f, 3, 1, false },     // half away from zero: 2.5 -> 3, 0.5 -> 1
        { -0.5f, -3.0f, 1.0f, 0, 1, true },
        { 7.49f, 254.5f, 0.0f, 7, 255, false },
        { 16.0f, 120.0f, 1.0f, 15, 120, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        setRaw (processor, ParamIDs::program, c.program);
        setRaw (processor, ParamIDs::echoDelay, c.echo);
        setRaw (processor, ParamIDs::feedbackSource, c.choice);
        setRaw (processor, ParamIDs::reverbTime, c.choice);
        setRaw (processor, ParamIDs::converterIdle, c.choice);
        setRaw (processor, ParamIDs::outputMode, c.choice);

        Emulator e;
        processor.pushParameters (e);
        EXPECT_EQ (e.params.program, c.expectedProgram);
        EXPECT_EQ (e.params.echoDelay, c.expectedEcho);
        EXPECT_EQ (e.params.feedbackFromEcho, c.choiceOn);
        EXPECT_EQ (e.params.reverbLong, c.choiceOn);
        EXPECT_EQ (e.params.converterToggling, c.choiceOn);
        // Output mode runs the other way: only a raw value strictly below 0.5 selects mixed
        // output.
        EXPECT_EQ (e.params.outputMixed, c.choice < 0.5f);
    }

    // Exactly 0.5: all three switches off, and the output not mixed.
    setRaw (processor, ParamIDs::outputMode, 0.5f);
    Emulator e;
    processor.pushParameters (e);
    EXPECT_FALSE (e.params.outputMixed);
}

//==============================================================================
TEST_F (ProcessorFixture, LongBlockRendersInPiecesOfTheAnnouncedSize)
{
    // Prepared for blocks of 1024, then handed 1500 samples, so the processor must render in two
    // pieces through its mono buffer without resizing it.
    processor.prepareToPlay (44100.0, 1024);
    // The reference is built after the images are installed so it reads the same images as the
    // processor.
    twktest::installSyntheticProms (processor);
    auto reference = referenceEngine (processor, 44100.0);

    const int n = 1500;
    NoiseBlock block (n, 1, 2);

    {
        // Counts allocations only around processBlock, so building the reference and the input
        // block is not counted.
        twktest::AllocationCounter allocations;
        processor.processBlock (block.buffer, midi);
        EXPECT_EQ (allocations.count(), 0);
    }
    EXPECT_EQ (Access::monoBuffer (processor).getNumSamples(), 1024);

    std::vector<float> mono ((size_t) n);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = (block.left[i] + block.right[i]) * 0.5f;
    expectRenderedAs (block.buffer, *reference, mono, { 1024, 476 });
    // The meters must equal what the reference reports after the same input.
    EXPECT_EQ (processor.getPeakBits(), reference->peakBits);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (processor.getTapModulation (i), reference->tapModulation[i].load());
}

TEST (ProcessorMixing, InputChannelsAreAveragedToMono)
{
    // Two inputs are averaged, one input is taken as it is, and no input feeds the model silence;
    // the output keeps two channels in every case.
    for (int inputs : { 2, 1, 0 })
    {
        SCOPED_TRACE (inputs);
        twktest::TempFolder searchFolder;
        AnyLayoutProcessor processor { searchFolder.folder };
        setInputChannels (processor, inputs);
        processor.prepareToPlay (48000.0, 256);
        twktest::installSyntheticProms (processor);
        auto reference = referenceEngine (processor, 48000.0);

        const int n = 700;
        NoiseBlock block (n, 3, 4);
        juce::MidiBuffer midi;
        processor.processBlock (block.buffer, midi);

        std::vector<float> mono ((size_t) n, 0.0f);
        for (size_t i = 0; i < mono.size(); ++i)
        {
            if (inputs == 2)
                mono[i] = (block.left[i] + block.right[i]) * 0.5f;
            else if (inputs == 1)
                mono[i] = block.left[i]; // unscaled; channel 1 is not input
        }
        expectRenderedAs (block.buffer, *reference, mono, { n });
    }
}

TEST_F (ProcessorFixture, SilentBlocksKeepTheMeters)
{
    processor.prepareToPlay (48000.0, 512);
    twktest::installSyntheticProms (processor);

    // A loud block lights the peak bits and moves the taps.
    juce::AudioBuffer<float> loud (2, 4096);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (c, i, (i / 20) % 2 == 0 ? 0.99f : -0.99f);
    processor.processBlock (loud, midi);
    const int bits = processor.getPeakBits();
    EXPECT_NE (bits, 0);
    uint8_t taps[16];
    for (int i = 0; i < 16; ++i)
        taps[i] = processor.getTapModulation (i);

    auto expectSilentAndUnchanged = [&] (juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (c, i), 0.0f);
        EXPECT_EQ (processor.getPeakBits(), bits);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (processor.getTapModulation (i), taps[i]);
    };

    // A buffer with fewer channels than the stereo output is silenced, and the lock must be free
    // again afterwards.
    juce::AudioBuffer<float> oneChannel (1, 256);
    oneChannel.copyFrom (0, 0, noise (256, 5).data(), 256);
    processor.processBlock (oneChannel, midi);
    expectSilentAndUnchanged (oneChannel);
    EXPECT_TRUE (Access::lock (processor).tryEnter()) << "the one-channel block left the lock held";
    Access::lock (processor).exit();

    NoiseBlock stereoBlock (256, 6, 7);
    auto& stereo = stereoBlock.buffer;
    // The test holds the lock during processBlock, so the processor finds it taken and silences
    // the block; tryEnter then failing shows the lock was left as the test held it.
    Access::lock (processor).enter();
    processor.processBlock (stereo, midi);
    EXPECT_FALSE (Access::lock (processor).tryEnter()) << "the silent block released a lock it never took";
    Access::lock (processor).exit();
    expectSilentAndUnchanged (stereo);
}

TEST_F (ProcessorFixture, ProcessBlockNeverAllocates)
{
    // With a 64-sample block size, each 1000-sample call splits into many pieces; the bypass path
    // runs too, so neither path may allocate.
    processor.prepareToPlay (96000.0, 64);
    twktest::installSyntheticProms (processor);
    juce::AudioBuffer<float> buffer (2, 1000);
    const auto input = noise (1000, 8);

    twktest::AllocationCounter allocations;
    for (int block = 0; block < 20; ++block)
    {
        buffer.copyFrom (0, 0, input.data(), 1000);
        buffer.copyFrom (1, 0, input.data(), 1000);
        processor.processBlock (buffer, midi);
        processor.processBlockBypassed (buffer, midi);
    }
    EXPECT_EQ (allocations.count(), 0);
}

//==============================================================================
TEST_F (ProcessorFixture, PrepareToPlay)
{
    // A block size of 0 renders one sample at a time.
    processor.prepareToPlay (48000.0, 0);
    EXPECT_EQ (Access::monoBuffer (processor).getNumSamples(), 1);

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (Access::monoBuffer (processor).getNumSamples(), 512);
    EXPECT_EQ (Access::engine (processor).sampleRate, 44100.0);
    // At 44100 Hz the emulator reports 33 samples of latency, and the bypass ring holds one more,
    // 34.
    EXPECT_EQ (processor.getLatencySamples(), 33);
    EXPECT_EQ (Access::bypassDelay (processor).getNumChannels(), 2);
    EXPECT_EQ (Access::bypassDelay (processor).getNumSamples(), 34);

    // The same rate (within 1e-6) leaves the emulator alone but clears the bypass ring.
    juce::AudioBuffer<float> buffer (2, 10);
    buffer.clear();
    // An impulse through bypass leaves nonzero data in the ring, so its clearing can be seen.
    buffer.setSample (0, 0, 1.0f);
    processor.processBlockBypassed (buffer, midi);
    const Emulator* before = &Access::engine (processor);
    Access::engine (processor).sampleRate = 12345.0; // would be overwritten by a re-prepare
    // 5e-7 Hz off counts as the same rate, so the engine is kept.
    processor.prepareToPlay (44100.0 + 5e-7, 512);
    // Same address and the altered sampleRate intact: the engine was neither rebuilt nor
    // re-prepared.
    EXPECT_EQ (&Access::engine (processor), before);
    EXPECT_EQ (Access::engine (processor).sampleRate, 12345.0);
    EXPECT_EQ (processor.getLatencySamples(), 33);
    const auto& ring = Access::bypassDelay (processor);
    for (int i = 0; i < ring.getNumSamples(); ++i)
        EXPECT_EQ (ring.getSample (0, i), 0.0f);
}

namespace
{
/** Two processors with the synthetic images, prepared alike: one meets a fault, its twin
    what the fault must amount to. */
struct Twins
{
    // Both twins go through the same steps, images before prepare, so only the fault can make them
    // differ.
    Twins (double rate, int blockSize)
    {
        for (auto* p : { &faulty, &twin })
        {
            twktest::installSyntheticProms (*p);
            p->prepareToPlay (rate, blockSize);
        }
    }

    /** Renders `a` through the faulty one and `b` through its twin: the same output. */
    ::testing::AssertionResult render (NoiseBlock& a, NoiseBlock& b)
    {
        faulty.processBlock (a.buffer, midi);
        twin.processBlock (b.buffer, midi);
        const int n = a.buffer.getNumSamples();

        for (int c = 0; c < 2; ++c)
            if (! bitEqual (a.buffer.getReadPointer (c), b.buffer.getReadPointer (c), n))
                return ::testing::AssertionFailure() << "channel " << c << " differs";

        return ::testing::AssertionSuccess();
    }

    // Declared before the processors, so the folder exists for their constructors.
    twktest::TempFolder searchFolder;
    TarnwickProcessor faulty { searchFolder.folder }, twin { searchFolder.folder };
    juce::MidiBuffer midi;
};
} // namespace

TEST (ProcessorPrepare, RatesThatCannotBeRenderedLeaveTheEngineAsItWas)
{
    // From a faulty host. Each is taken as no change of rate: the emulator carries on as
    // its twin's does that sees the same rate again, with the same latency and output.
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN, both infinities and the extremes 1e300 and 1e-300 must all be refused.
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, 1e-300 };
    Twins twins (44100.0, 256);

    for (size_t i = 0; i < std::size (rates); ++i)
    {
        SCOPED_TRACE (rates[i]);
        twins.faulty.prepareToPlay (rates[i], 256);
        // The twin is re-prepared at the valid rate each round, so both processors take the same
        // steps.
        twins.twin.prepareToPlay (44100.0, 256);
        EXPECT_EQ (twins.faulty.getLatencySamples(), 33);
        EXPECT_EQ (Access::engineSampleRate (twins.faulty), 44100.0);
        EXPECT_EQ (Access::engine (twins.faulty).sampleRate, 44100.0);

        // Both blocks use the same seeds, so their inputs are identical.
        NoiseBlock a (256, (int) i, (int) i + 50), b (256, (int) i, (int) i + 50);
        EXPECT_TRUE (twins.render (a, b));
    }
}

TEST (ProcessorInput, NonFiniteSamplesEnterTheModelAsSilence)
{
    // From a faulty driver or host, in either channel. Once in the model's state a NaN would
    // stay there for good: the sample must count as 0 in both channels, exactly.
    const float inf = std::numeric_limits<float>::infinity();

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), inf, -inf })
    {
        for (int channel : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (bad) + " in channel " + juce::String (channel));
            Twins twins (48000.0, 512);

            // Six blocks carry the check past the fault, catching state that goes wrong only
            // later.
            for (int block = 0; block < 6; ++block)
            {
                NoiseBlock a (512, block, block + 50), b (512, block, block + 50);

                // Only block 1 gets the fault: the faulty processor gets the bad value in one
                // channel, the twin gets zeros in both channels at the same index.
                if (block == 1)
                {
                    a.buffer.setSample (channel, 100, bad);
                    b.buffer.setSample (0, 100, 0.0f);
                    b.buffer.setSample (1, 100, 0.0f);
                }

                ASSERT_TRUE (twins.render (a, b)) << "block " << block;

                // Outputs are also checked finite, so a NaN reaching both twins alike still fails.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        ASSERT_TRUE (std::isfinite (a.buffer.getSample (c, i))) << block << " " << c << " " << i;
            }
        }
    }
}

TEST (ProcessorBypass, DelaysByExactlyTheLatency)
{
    for (int inputs : { 2, 1 })
    {
        SCOPED_TRACE (inputs);
        twktest::TempFolder searchFolder;
        TarnwickProcessor processor { searchFolder.folder };
        setInputChannels (processor, inputs);
        processor.prepareToPlay (44100.0, 100);
        const int latency = processor.getLatencySamples();
        ASSERT_EQ (latency, 33);

        const int n = 300;
        const auto left = noise (n, 9), right = noise (n, 10);
        std::vector<float> gotL, gotR;
        juce::MidiBuffer midi;

        // Blocks of uneven sizes: the ring carries over between them.
        for (int pos = 0, size = 1; pos < n; pos += size, size = size * 3 % 97 + 1)
        {
            // Sizes follow size * 3 % 97 + 1: 1, 4, 13, 40, then 120 % 97 + 1 = 24, then 74; the
            // last block is cut to what remains of the 300.
            const int len = juce::jmin (size, n - pos);
            juce::AudioBuffer<float> buffer (2, len);
            buffer.copyFrom (0, 0, left.data() + pos, len);
            buffer.copyFrom (1, 0, right.data() + pos, len);
            processor.processBlockBypassed (buffer, midi);
            gotL.insert (gotL.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + len);
            gotR.insert (gotR.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + len);
        }

        for (int i = 0; i < n; ++i)
        {
            const float expectedL = i < latency ? 0.0f : left[(size_t) (i - latency)];
            // With one input, the right output is the delayed left input.
            const float expectedR = i < latency ? 0.0f : (inputs == 2 ? right : left)[(size_t) (i - latency)];
            ASSERT_EQ (gotL[(size_t) i], expectedL) << i;
            ASSERT_EQ (gotR[(size_t) i], expectedR) << i;
        }
        // Bypass leaves the meters untouched.
        EXPECT_EQ (processor.getPeakBits(), 0);
    }
}

//==============================================================================
TEST_F (ProcessorFixture, StateBlockCarriesTheTreeAndTheImageHashes)
{
    processor.proms.u15[0] = 1; // the hash covers the bytes, loaded or not
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The count leaves out the 8 header bytes and the closing zero byte, so a block of 9 bytes or
    // fewer has no text.
    ASSERT_GT (state.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (state.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto count = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ ((size_t) count, state.getSize() - 9);
    EXPECT_EQ (bytes[state.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    // One PARAM child for each of the 16 parameters.
    EXPECT_EQ (xml->getNumChildElements(), 16);
    auto* program = xml->getChildByAttribute ("id", twk::ParamIDs::program);
    ASSERT_NE (program, nullptr);
    EXPECT_TRUE (program->hasTagName ("PARAM"));
    // Program is saved as its default index 1.
    EXPECT_EQ (program->getDoubleAttribute ("value"), 1.0);

    // Rebuilds the edited bytes: a first byte of 1 followed by zeros, hashed over 256 bytes.
    uint8_t u15[256] = { 1 };
    EXPECT_EQ (xml->getStringAttribute ("promU15"),
               juce::String::toHexString ((juce::uint32) TarnwickProcessor::hashImage (u15, 256)));
    // The other images are untouched, so their hashes are fixed values, the same ones the
    // ImageHash test pins.
    EXPECT_EQ (xml->getStringAttribute ("promU35"), "e6a1d1c5");
    // 0b2ae445, written without its leading zero.
    EXPECT_EQ (xml->getStringAttribute ("promADS1"), "b2ae445");
}

TEST_F (ProcessorFixture, StateRoundTrip)
{
    using namespace twk;
    // Sets through the host-facing normalised value, so the stored value is snapped as a host's
    // would be.
    auto set = [this] (const juce::String& id, float value)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set (ParamIDs::input, 3.25f);
    set (ParamIDs::program, 12.0f);
    set (ParamIDs::echoDelay, 17.0f);
    set (ParamIDs::outputTrim, -6.5f);
    set (ParamIDs::converterIdle, 1.0f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    twktest::TempFolder otherFolder;
    TarnwickProcessor restored { otherFolder.folder };
    // A byte that differs from the saved processor's images.
    restored.proms.u35[3] = 9;
    const PromSet promsBefore = restored.proms;
    // A fresh processor has nothing pending; setStateInformation must raise the flag so the engine
    // picks up the restored values.
    EXPECT_FALSE (Access::paramsDirty (restored));
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (Access::paramsDirty (restored));

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        EXPECT_EQ (restored.apvts.getRawParameterValue (ranged->getParameterID())->load(),
                   processor.apvts.getRawParameterValue (ranged->getParameterID())->load())
            << ranged->getParameterID();
    }
    EXPECT_EQ (restored.apvts.getParameter (ParamIDs::program)->getCurrentValueAsText(), "Slap III");
    // The hashes are not used: the images stay as they were.
    EXPECT_EQ (std::memcmp (&restored.proms, &promsBefore, sizeof (PromSet)), 0);

    // The next rendered block takes the flag.
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    restored.processBlock (buffer, midi);
    EXPECT_FALSE (Access::paramsDirty (restored));
}

namespace
{
/** A state block around the given text, its count taking in the closing zero byte. */
juce::MemoryBlock stateBlock (const std::string& xmlText)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // writeInt writes little-endian, matching how the header count is read.
    out.writeInt ((int) xmlText.size() + 1);
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Sets Input to 1, away from its default of 7, so any block that is wrongly taken shows up as a
// changed Input.
const std::string param = "<PARAM id=\"/Tarnwick/Front/Input\" value=\"1\"/>";
} // namespace

TEST_F (ProcessorFixture, ForeignStateBlocksChangeNothing)
{
    auto* input = processor.apvts.getRawParameterValue (twk::ParamIDs::input);
    const float before = input->load();

    juce::MemoryBlock foreign;
    juce::XmlElement other ("OTHER");
    other.createNewChildElement ("PARAM")->setAttribute ("id", twk::ParamIDs::input);
    other.getChildElement (0)->setAttribute ("value", 1.0);
    juce::AudioProcessor::copyXmlToBinary (other, foreign);

    const juce::String text = "<PARAMS><PARAM id=\"/Tarnwick/Front/Input\" value=\"1\"/></PARAMS>";
    std::vector<juce::MemoryBlock> blocks;
    blocks.push_back (foreign);
    blocks.emplace_back (text.toRawUTF8(), text.getNumBytesAsUTF8()); // plain XML is no state block
    // The magic followed by a zero count and no text.
    blocks.emplace_back ("VC2!\0\0\0\0", 8);
    blocks.emplace_back ("VC2!\xff\xff\xff\x7f<OTHER", 14); // a count far beyond the block
    // A NaN level would stay NaN inside the emulator for good: the whole block is refused.
    juce::XmlElement withNaN ("PARAMS");
    withNaN.createNewChildElement ("PARAM")->setAttribute ("id", twk::ParamIDs::input);
    withNaN.getChildElement (0)->setAttribute ("value", "nan");
    blocks.emplace_back();
    juce::AudioProcessor::copyXmlToBinary (withNaN, blocks.back());
    // No arguments: an empty block.
    blocks.emplace_back();

    // Text the framework's XML reader cannot take safely: a UTF-8 lead byte with nothing
    // after it (read past the buffer), and a processing instruction followed by text
    // inside an element (a loop without end).
    blocks.push_back (stateBlock ("<PARAMS>" + param + "</PARAMS>\xf4"));
    // Two 0xff bytes, which never occur in valid UTF-8.
    blocks.push_back (stateBlock ("<PARAMS>" + param + "\xff\xff</PARAMS>"));
    blocks.push_back (stateBlock ("<PARAMS>" + param + "<?x?>text</PARAMS>"));

    for (const auto& block : blocks)
    {
        // Each refused block must leave Input as it was and raise no dirty flag.
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (input->load(), before);
        EXPECT_FALSE (Access::paramsDirty (processor));
    }
    // The framework's own header before the element stays readable.
    const auto withHeader = stateBlock ("<?xml version=\"1.0\"?> <PARAMS>" + param + "</PARAMS>");
    processor.setStateInformation (withHeader.getData(), (int) withHeader.getSize());
    EXPECT_EQ (input->load(), 1.0f);
    EXPECT_TRUE (Access::paramsDirty (processor));
    // Puts the default back so the last checks start from it.
    input->store (before);

    // A null pointer and a negative size are both ignored.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (text.toRawUTF8(), -5);
    EXPECT_EQ (input->load(), before);
}

namespace
{
struct HostileState
{
    const char* name;
    std::string text;
};

// Lets gtest print a case by its name.
std::ostream& operator<< (std::ostream& out, const HostileState& h) { return out << h.name; }

// Blocks that "Load a saved state..." or the settings file's saved state may hand over.
const HostileState hostileStates[] = {
    // The entity turns into markup with a processing instruction followed by text: a loop.
    { "EntityHoldingAnInstruction", "<!DOCTYPE <! [<!ENTITY e \"&&#60;a><?x?>y\">]><PARAMS>" + param + "&e;</PARAMS>" },
    { "SelfReferencingEntity", "<!DOCTYPE PARAMS [<!ENTITY e \"&&e;\">]><PARAMS>" + param + "&e;</PARAMS>" },
    { "DeepNesting", "<PARAMS>" + param + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</PARAMS>" },
    // Taken, then saved back as "params".
    { "RootInOtherCase", "<params>" + param + "</params>" },
    // The value tree would allocate the declared 100 MB for it.
    { "BinaryAttribute", "<PARAMS base64:x=\"100000000.AAAA\">" + param + "</PARAMS>" },
};

class HostileStateBlocks : public ::testing::TestWithParam<HostileState>
{
protected:
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };
};
} // namespace

TEST_P (HostileStateBlocks, ChangeNothing)
{
    auto* input = processor.apvts.getRawParameterValue (twk::ParamIDs::input);
    const float before = input->load();
    const auto block = stateBlock (GetParam().text);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (input->load(), before);
    EXPECT_FALSE (Access::paramsDirty (processor));
    // The tree's type stays PARAMS, so the RootInOtherCase block cannot rename it.
    EXPECT_EQ (processor.apvts.copyState().getType().toString(), "PARAMS");
}

// Each case's name becomes its test name suffix.
INSTANTIATE_TEST_SUITE_P (Cases, HostileStateBlocks, ::testing::ValuesIn (hostileStates),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// 32-bit FNV-1a: hashing zero bytes returns the offset basis 2166136261 unchanged, and each byte
// is mixed in as it comes.
TEST (ImageHash, Fnv1a)
{
    const uint8_t zeros[256] {};
    EXPECT_EQ (TarnwickProcessor::hashImage (zeros, 32), 0x0b2ae445u);
    EXPECT_EQ (TarnwickProcessor::hashImage (zeros, 256), 0xe6a1d1c5u);
    EXPECT_EQ (TarnwickProcessor::hashImage (zeros, 0), 2166136261u);
    const uint8_t a[] = { 'a' };
    EXPECT_EQ (TarnwickProcessor::hashImage (a, 1), 0xe40c292cu);
}
