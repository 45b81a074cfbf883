/*
 * Implements the audio processor. Parameters are read through raw pointers taken once from the
 * value-tree state and pushed into an Emulator on every block. rebuildEngine swaps the emulator
 * whole, and engineLock is shared by rebuildEngine, prepareToPlay and processBlock; the audio
 * thread only tries the lock and outputs silence when it is busy. Bypass runs a plain delay
 * matching the engine's latency. Saved state carries PROM hashes, and restored state must pass the
 * XML gate and further checks before it replaces the parameters.
 */
#include "TarnwickProcessor.h"
#include "TarnwickEditor.h"
#include "XmlGate.h"

#include <cmath>
#include <cstring>

// An empty search folder makes getSearchStartFolder fall back to the executable's folder.
TarnwickProcessor::TarnwickProcessor()
    : TarnwickProcessor (juce::File())
{
}

TarnwickProcessor::TarnwickProcessor (const juce::File& searchFolder)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMS", twk::createLayout()),
      searchStartFolder (searchFolder)
{
    using namespace twk;

    // The raw atomic pointers are looked up once here, so pushParameters can read them on the
    // audio thread without a lookup by ID.
    inputParam = apvts.getRawParameterValue (ParamIDs::input);
    directParam = apvts.getRawParameterValue (ParamIDs::direct);
    for (int i = 0; i < 4; ++i)
        delayParams[i] = apvts.getRawParameterValue (ParamIDs::delays[i]);
    feedbackParam = apvts.getRawParameterValue (ParamIDs::feedback);
    lfEqParam = apvts.getRawParameterValue (ParamIDs::lfEq);
    hfEqParam = apvts.getRawParameterValue (ParamIDs::hfEq);
    feedbackSourceParam = apvts.getRawParameterValue (ParamIDs::feedbackSource);
    reverbTimeParam = apvts.getRawParameterValue (ParamIDs::reverbTime);
    programParam = apvts.getRawParameterValue (ParamIDs::program);
    outputModeParam = apvts.getRawParameterValue (ParamIDs::outputMode);
    echoDelayParam = apvts.getRawParameterValue (ParamIDs::echoDelay);
    outputTrimParam = apvts.getRawParameterValue (ParamIDs::outputTrim);
    converterIdleParam = apvts.getRawParameterValue (ParamIDs::converterIdle);

    for (auto& t : tapModulation)
        t.store (0);

    // These are initial sizes only: prepareToPlay resizes monoBuffer to the host block and
    // bypassDelay to the engine latency plus one.
    monoBuffer.setSize (1, 1024);
    monoBuffer.clear();
    bypassDelay.setSize (2, 1);
    bypassDelay.clear();

    // If any exception is thrown while loading remembered or found PROMs, all slots are left empty
    // rather than half-filled, and the status is recomputed to match.
    try
    {
        tryLoadDefaultProms();
    }
    catch (...)
    {
        proms = PromSet {};
        updatePromStatus();
    }

    // Built after the PROMs, so the first emulator already holds whatever was loaded.
    rebuildEngine();
}

// The audio device no longer calls us when the framework deletes a processor.
TarnwickProcessor::~TarnwickProcessor() = default;

//==============================================================================
const juce::String TarnwickProcessor::getName() const { return "Tarnwick"; }
void TarnwickProcessor::releaseResources() {}
double TarnwickProcessor::getTailLengthSeconds() const { return 12.0; }
bool TarnwickProcessor::acceptsMidi() const { return false; }
bool TarnwickProcessor::producesMidi() const { return false; }
bool TarnwickProcessor::isMidiEffect() const { return false; }
bool TarnwickProcessor::hasEditor() const { return true; }
int TarnwickProcessor::getNumPrograms() { return 1; }
int TarnwickProcessor::getCurrentProgram() { return 0; }
void TarnwickProcessor::setCurrentProgram (int) {}
const juce::String TarnwickProcessor::getProgramName (int) { return "Unit"; }
void TarnwickProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* TarnwickProcessor::createEditor()
{
    return new TarnwickEditor (*this);
}

int TarnwickProcessor::getPeakBits() const noexcept
{
    return peakBits.load();
}

uint8_t TarnwickProcessor::getTapModulation (int index) const noexcept
{
    // The mask keeps the index within the 16 entries, e.g. index 17 reads entry 1.
    return tapModulation[index & 15].load();
}

juce::File TarnwickProcessor::getSearchStartFolder() const
{
    if (searchStartFolder != juce::File())
        return searchStartFolder;

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

uint32_t TarnwickProcessor::hashImage (const uint8_t* data, size_t size) noexcept
{
    // Uses 32-bit FNV-1a: each byte is XORed in, then the result is multiplied by the FNV prime.
    // An empty image hashes to the starting value.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

//==============================================================================
void TarnwickProcessor::pushParameters (Emulator& e) const noexcept
{
    auto& p = e.params;
    // Most values are divided by ten on the way in, e.g. a parameter at 7.5 reaches the emulator
    // as 0.75.
    p.input = inputParam->load() / 10.0f;
    p.direct = directParam->load() / 10.0f;
    for (int i = 0; i < 4; ++i)
        p.delays[i] = delayParams[i]->load() / 10.0f;
    p.feedback = feedbackParam->load() / 10.0f;
    p.lfEq = lfEqParam->load() / 10.0f;
    p.hfEq = hfEqParam->load() / 10.0f;
    p.feedbackFromEcho = feedbackSourceParam->load() > 0.5f;
    p.reverbLong = reverbTimeParam->load() > 0.5f;
    // Rounded, then clamped: 15.6 rounds to 16 and is held at 15. The echo delay below is likewise
    // held to 1..255.
    p.program = (int) juce::jlimit (0L, 15L, std::lroundf (programParam->load()));
    p.outputMixed = outputModeParam->load() < 0.5f;

    p.echoDelay = (int) juce::jlimit (1L, 255L, std::lroundf (echoDelayParam->load()));

    p.outputTrimDb = outputTrimParam->load();
    p.converterToggling = converterIdleParam->load() > 0.5f;
}

void TarnwickProcessor::rebuildEngine()
{
    // The new emulator is loaded, prepared and reset entirely outside the lock, so the audio
    // thread is kept out only for the pointer swap.
    auto fresh = std::make_unique<Emulator>();
    fresh->loadProms (proms);
    fresh->prepare (engineSampleRate);
    fresh->reset();
    pushParameters (*fresh);
    fresh->snapParameters();

    engineLatencySamples = fresh->latencySamples;

    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        std::swap (engine, fresh);
    }

    setLatencySamples (engineLatencySamples);
    // `fresh` now holds the previous emulator and is freed here, outside the lock.
}

//==============================================================================
void TarnwickProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A zero or negative block size from the host is treated as one sample.
    const int block = samplesPerBlock > 0 ? samplesPerBlock : 1;

    if (monoBuffer.getNumChannels() != 1 || monoBuffer.getNumSamples() != block)
    {
        // Under the lock: a host that calls this while audio still runs must not
        // have processBlock mixing into a buffer that is being resized.
        const juce::SpinLock::ScopedLockType lock (engineLock);
        // Avoids reallocating when the buffer already has room; the existing contents are not
        // kept.
        monoBuffer.setSize (1, block, false, false, true);
    }

    // A rate the emulator cannot be prepared for (0, negative, NaN, infinite or absurd,
    // from a faulty host) counts as no change: the running emulator carries on.
    if (Emulator::isUsableHostRate (sampleRate) && std::abs (sampleRate - engineSampleRate) > 1e-6)
    {
        engineSampleRate = sampleRate;
        const juce::SpinLock::ScopedLockType lock (engineLock);
        engine->prepare (sampleRate);
        engineLatencySamples = engine->latencySamples;
    }

    // The ring holds latency + 1 samples, so reading the slot after the write position returns the
    // sample from exactly latency samples earlier.
    if (bypassDelay.getNumChannels() != 2 || bypassDelay.getNumSamples() != engineLatencySamples + 1)
        bypassDelay.setSize (2, engineLatencySamples + 1, false, true, false);

    // Cleared on every prepare, so each new run starts the bypass delay from silence.
    bypassDelay.clear();
    bypassWritePos = 0;

    setLatencySamples (engineLatencySamples);
}

void TarnwickProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The audio thread never waits here. While another thread holds the lock (the swap in
    // rebuildEngine, or the resize in prepareToPlay), this block is output as silence.
    if (! engineLock.tryEnter())
    {
        buffer.clear();
        return;
    }

    const int numChannels = buffer.getNumChannels();

    // Output goes to channels 0 and 1, so a buffer with fewer channels is silenced.
    if (numChannels < 2)
    {
        buffer.clear();
        engineLock.exit();
        return;
    }

    pushParameters (*engine);

    // setStateInformation sets this flag; exchange clears it, so snapParameters runs once per
    // restored state.
    if (paramsDirty.exchange (false))
        engine->snapParameters();

    const int n = buffer.getNumSamples();
    // A buffer never holds fewer channels than the processor's inputs, but a host
    // that breaks that rule must not make us read past the buffer's channels.
    const int ins = juce::jmin (getTotalNumInputChannels(), numChannels);
    // Input is mixed down in pieces no longer than monoBuffer, e.g. 1500 samples with a
    // 1024-sample buffer go as 1024, then 476.
    const int chunk = juce::jmax (1, monoBuffer.getNumSamples());
    float* mono = monoBuffer.getWritePointer (0);
    float* outL = buffer.getWritePointer (0);
    float* outR = buffer.getWritePointer (1);

    for (int pos = 0; pos < n; pos += chunk)
    {
        const int len = juce::jmin (chunk, n - pos);

        if (ins <= 0)
        {
            juce::FloatVectorOperations::clear (mono, len);
        }
        else
        {
            juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0, pos), len);

            // With several inputs the mono signal is their average, e.g. two channels are summed
            // and then scaled by 1/2.
            if (ins > 1)
            {
                for (int c = 1; c < ins; ++c)
                    juce::FloatVectorOperations::add (mono, buffer.getReadPointer (c, pos), len);

                juce::FloatVectorOperations::multiply (mono, 1.0f / (float) ins, len);
            }
        }

        engine->render (mono, outL + pos, outR + pos, len);
    }

    // Meter values are copied out while the lock is still held, for getPeakBits and
    // getTapModulation on other threads.
    peakBits.store (engine->peakBits);
    for (int i = 0; i < 16; ++i)
        tapModulation[i].store (engine->tapModulation[i].load());

    engineLock.exit();
}

void TarnwickProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int length = bypassDelay.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const bool stereoInput = getTotalNumInputChannels() >= 2;
    float* ring0 = bypassDelay.getWritePointer (0);
    float* ring1 = bypassDelay.getWritePointer (1);
    float* ch0 = numChannels >= 1 ? buffer.getWritePointer (0) : nullptr;
    float* ch1 = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;
    int w = bypassWritePos;

    for (int s = 0; s < buffer.getNumSamples(); ++s)
    {
        // Reading one slot ahead of the write gives a delay of length − 1 samples. With latency 3
        // and length 4, the sample written at w = 0 is read back when w reaches 3. With latency 0
        // the length is 1, r equals w, and input passes straight through.
        const int r = (w + 1) % length;

        if (ch0 != nullptr)
        {
            const float x = ch0[s];
            ring0[w] = x;
            ch0[s] = ring0[r];

            if (ch1 != nullptr)
            {
                const float y = stereoInput ? ch1[s] : x;
                ring1[w] = y;
                ch1[s] = ring1[r];
            }
        }

        w = r;
    }

    bypassWritePos = w;
    // No engine runs in bypass, so the peak reading is zeroed.
    peakBits.store (0);
}

//==============================================================================
void TarnwickProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    // Only the hashes of the PROM images are saved, not the images themselves, as unpadded hex
    // attributes on the parameter XML.
    auto xml = apvts.copyState().createXml();

    auto hashText = [] (const auto& image)
    {
        return juce::String::toHexString ((juce::uint32) hashImage (image.data(), image.size()));
    };

    xml->setAttribute ("promU15", hashText (proms.u15));
    xml->setAttribute ("promU35", hashText (proms.u35));
    xml->setAttribute ("promADS1", hashText (proms.ads1));

    copyXmlToBinary (*xml, dest);
}

namespace
{
// The framework would take a "nan" value as it stands, and a NaN level would then
// silence the unit for good: such a block is refused whole.
bool holdsNaN (const juce::ValueTree& tree)
{
    // Only direct children are examined; any one whose value is NaN refuses the whole block.
    for (const auto& child : tree)
        if (child.hasProperty ("value") && std::isnan ((float) child.getProperty ("value")))
            return true;

    return false;
}

// The framework's value tree decodes an attribute named "base64:..." into as many bytes
// as its text declares; this plug-in never writes one.
bool holdsBinaryValue (const juce::XmlElement& xml)
{
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        if (xml.getAttributeName (i).startsWith ("base64:"))
            return true;

    for (const auto* child : xml.getChildIterator())
        if (holdsBinaryValue (*child))
            return true;

    return false;
}

// The text that getXmlFromBinary would parse, through the gate first.
bool isAdmissibleState (const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return true; // the framework reads nothing

    // The text length is a little-endian int at byte 4, and the text starts at byte 8. The gate
    // sees no more than the bytes present, e.g. a size of 100 declaring 500 gates 92 bytes.
    const auto declared = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declared <= 0)
        return true;

    return twk::isAdmissibleXml (static_cast<const char*> (data) + 8, (size_t) juce::jmin (size - 8, declared));
}
} // namespace

void TarnwickProcessor::setStateInformation (const void* data, int size)
{
    try
    {
        // Each check returns early and leaves the current parameters untouched; the catch does the
        // same for any exception.
        if (! isAdmissibleState (data, size))
            return;

        const auto xml = getXmlFromBinary (data, size);

        if (xml == nullptr || holdsBinaryValue (*xml))
            return;

        // Exactly: the framework's hasTagName ignores case, and a block with another root
        // would be saved back under that root.
        if (xml->getTagName() == apvts.state.getType().toString())
        {
            const auto tree = juce::ValueTree::fromXml (*xml);

            if (tree.isValid() && ! holdsNaN (tree))
            {
                // Setting paramsDirty makes the next processBlock call snapParameters for the new
                // values.
                apvts.replaceState (tree);
                paramsDirty.store (true);
            }
        }
    }
    catch (...)
    {
    }
}

bool TarnwickProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    // Output must be stereo; input may be mono or stereo, and processBlockBypassed handles mono by
    // doubling it.
    return output == juce::AudioChannelSet::stereo()
        && (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnwickProcessor();
}
