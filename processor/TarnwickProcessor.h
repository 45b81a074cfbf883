#pragma once

#include "Emulator.h"
#include "ParamIDs.h"
#include "PromSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

/** The plug-in's audio processor: buses, parameters, the audio and bypass paths,
    the plug-in state, the PROM images with their settings entries and status text,
    and the emulator that renders with them.

    The emulator is built whole on the message thread and swapped in under
    `engineLock`; the audio thread only ever tries that lock. */
class TarnwickProcessor : public juce::AudioProcessor
{
public:
    TarnwickProcessor();

    /** As above, but the start-up search begins in `searchFolder` instead of the
        program's own folder (tests build their own folder trees). */
    explicit TarnwickProcessor (const juce::File& searchFolder);

    ~TarnwickProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int size) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    int getPeakBits() const noexcept;
    uint8_t getTapModulation (int index) const noexcept;

    /** Fills the emulator's parameter block from the sixteen raw parameter values. */
    void pushParameters (Emulator& e) const noexcept;

    /** Builds a new emulator from `proms` and swaps it in. Message thread only. */
    void rebuildEngine();

    //==============================================================================
    // PROM images (message thread only)

    /** Recognises one item's bytes as a PROM image, stores it in `proms` and in the
        settings, and appends exactly one line to `log`. */
    bool parsePromImage (const juce::String& name, const char* data, size_t size, juce::String& log);

    /** Loads the chosen files, folders and archives; the report is overwritten.
        True when at least one image was accepted. Never throws. */
    bool loadPromFiles (const juce::Array<juce::File>& items, juce::String& report);

    /** The same load without the exception guard. */
    bool loadPromFilesImpl (const juce::Array<juce::File>& items, juce::String& report);

    /** The settings object in which loaded images are remembered; never null. */
    juce::PropertiesFile* getSettings();

    /** Recomputes `promStatus` from `proms`. */
    void updatePromStatus();

    /** Restores the images from the settings, then searches the default places
        while one is missing; always ends with updatePromStatus(). */
    void tryLoadDefaultProms();

    /** The folder the start-up search begins in: the program's folder unless a
        test gave another to the constructor. */
    juce::File getSearchStartFolder() const;

    /** 32-bit FNV-1a over an image's bytes. */
    static uint32_t hashImage (const uint8_t* data, size_t size) noexcept;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    PromSet proms;
    juce::String promStatus;

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<Emulator> engine;
    juce::SpinLock engineLock;
    double engineSampleRate = 48000.0;
    int engineLatencySamples = 0;

    std::atomic<float>* inputParam = nullptr;
    std::atomic<float>* directParam = nullptr;
    std::atomic<float>* delayParams[4] {};
    std::atomic<float>* feedbackParam = nullptr;
    std::atomic<float>* lfEqParam = nullptr;
    std::atomic<float>* hfEqParam = nullptr;
    std::atomic<float>* feedbackSourceParam = nullptr;
    std::atomic<float>* reverbTimeParam = nullptr;
    std::atomic<float>* programParam = nullptr;
    std::atomic<float>* outputModeParam = nullptr;
    std::atomic<float>* echoDelayParam = nullptr;
    std::atomic<float>* outputTrimParam = nullptr;
    std::atomic<float>* converterIdleParam = nullptr;

    std::atomic<int> peakBits { 0 };
    std::atomic<bool> paramsDirty { false };
    std::atomic<uint8_t> tapModulation[16];

    juce::AudioBuffer<float> monoBuffer;
    juce::AudioBuffer<float> bypassDelay;
    int bypassWritePos = 0;

    // Empty: the start-up search begins next to the program.
    juce::File searchStartFolder;

    friend struct TarnwickProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickProcessor)
};
