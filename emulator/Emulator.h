#pragma once

#include "PromSet.h"
#include "TimingProgram.h"

#include <atomic>
#include <cstdint>
#include <vector>

/** The four peak-LED bits; each is held for 1600 frames (100 ms). */
struct PeakBits
{
    enum : int
    {
        minus30 = 1 << 0,
        minus15 = 1 << 1,
        minus6 = 1 << 2,
        limit = 1 << 3
    };
};

namespace twk
{
/** Fraction of full-scale gain a potentiometer at position p delivers into a load. */
double pot (double p, double Rp, double RL);

/** The input stage's (inverting) gain with the Input control at position p. */
inline double inputGain (double p) { return -(pot (p, 25000.0, 37400.0) * 4.010695187165775); }
} // namespace twk

/** The whole unit: PROM copy, decoded timing program, converter, delay memory,
    sequencer and analogue state, and the host-rate resampling around them.

    Built whole on the message thread (construct, loadProms, prepare, reset,
    parameters, snapParameters), then rendered on the audio thread. It never
    takes a second PROM set and never allocates while rendering. */
class Emulator
{
public:
    struct Parameters
    {
        float input = 0.6f;
        float direct = 0.7f;
        float delays[4] = { 0.7f, 0.5f, 0.4f, 0.3f };
        float feedback = 0.5f;
        float lfEq = 1.0f;
        float hfEq = 1.0f;
        bool feedbackFromEcho = false;
        bool reverbLong = false;
        int program = 0;
        bool outputMixed = true;
        int echoDelay = 100;
        float outputTrimDb = 0.0f;
        bool converterToggling = false;
    };

    /** Transposed direct form II; every coefficient and state in double. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + s1;
            s1 = s2 + b1 * x - a1 * y;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct FirstOrder
    {
        double b0 = 1.0, b1 = 0.0, a1 = 0.0;
        double s = 0.0;

        double process (double x) noexcept
        {
            const double y = b0 * x + s;
            s = b1 * x - a1 * y;
            return y;
        }
    };

    /** The reconstruction filter: the anti-alias sections' coefficients with
        one state pair per section for each of the two output lanes. */
    struct OutputFilter
    {
        struct Section
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            double s1[2] = { 0.0, 0.0 };
            double s2[2] = { 0.0, 0.0 };
        };
        Section sections[4];
    };

    struct DcTracker
    {
        double value = 0.0;
        double rate = 0.0;
        double sum = 0.0;
        int count = 0;
    };

    /** Windowed-sinc kernel tabulated over its half-length. */
    struct SincKernel
    {
        double cutoff = 0.0;
        double halfLength = 0.0;
        int steps = 8192;
        std::vector<float> table;
    };

    struct InputResampler
    {
        double inRate = 0.0;
        double outRate = 0.0;
        double timeOffset = 0.0;
        const SincKernel* kernel = nullptr;
        std::vector<float> fifo;
        int64_t writeCount = 0;
        int64_t readCount = 0;
        int mask = 0;
    };

    struct OutputResampler
    {
        double inRate = 0.0;
        double outRate = 0.0;
        double timeOffset = 0.0;
        const SincKernel* kernel = nullptr;
        std::vector<float> fifoL;
        std::vector<float> fifoR;
        int64_t writeCount = 0;
        int64_t readCount = 0;
        int mask = 0;
    };

    /** The nine continuously smoothed settings, named like their Parameters fields. */
    struct Smoothed
    {
        double input = 0.6;
        double direct = 0.7;
        double delays[4] = { 0.7, 0.5, 0.4, 0.3 };
        double feedback = 0.5;
        double lfEq = 1.0;
        double hfEq = 1.0;
    };

    Emulator();

    /** The host rates prepare() takes. Its buffers grow with the rate (the input ring and
        the latency) and with its inverse (the output ring), and their sizes are ints:
        below about 0.002/s or above about 1.6e12/s they overflow, and long before that
        they would take gigabytes. Within these bounds they stay under 100 KB, and the
        bounds are far outside any audio device's rates. */
    static constexpr double minHostRate = 1000.0;
    static constexpr double maxHostRate = 1.0e7;

    /** False for NaN and for every rate outside the bounds above. */
    static constexpr bool isUsableHostRate (double rate) noexcept { return rate >= minHostRate && rate <= maxHostRate; }

    void loadProms (const PromSet& set);
    /** `hostSampleRate` must be usable (isUsableHostRate). */
    void prepare (double hostSampleRate);
    void reset();
    void snapParameters();
    void render (const float* in, float* outL, float* outR, int numSamples);

    /** One 256-state pass of the timing program: five 64 kHz input values in
        (the previous frame's last and four new), four stereo pairs out. */
    void runFrame (const float* in, float* out);

    //==============================================================================
    // PROM copy and decoded program
    PromSet proms;
    bool allPromsLoaded = false;
    TimingProgram timing;
    const PromSet* promRef = nullptr;
    const TimingProgram* timingRef = nullptr;

    // Converter tables
    double segmentSlopes[4];
    double segmentOffsets[4];
    double fullScaleCode;
    double fullScaleVolts;
    float dacTable[2048];

    // Frame-latched settings
    int frameProgram = 0;
    bool frameReverbLong = false;
    int frameEchoDelay = 100;
    double idleOffset = 0.5;

    // Delay memory
    uint16_t delayRam[4096] {};
    uint16_t writeAddress = 0;

    // Tap and modulation state
    int tapPosition = 0;
    bool tapResetHigh = false;
    bool mclHigh = false;
    uint8_t modCounters[8] {};
    uint8_t modDirections[8] {};
    int modValue = 0;
    uint8_t modDirection = 1;
    uint8_t modStepped = 0;

    // Converter state
    double converterInput = 0.0;
    int conversionCode = 0;
    int readData = 0;

    // Tap readout. The strobe counter wraps and is only compared for equality,
    // so it is unsigned: a signed counter would overflow after about 93 minutes.
    float heldValues[24] {};
    double reverbSum = 0.0;
    uint32_t strobeCount = 0;
    uint32_t tapSumMarker = 0;
    int modOffsets[24] {};

    // Peak detection
    int maxSegment = 0;
    bool overload = false;
    int peakHold[4] = { 0, 0, 0, 0 };
    int peakBits = 0;

    // Idle noise
    uint32_t noiseState = 0x12345678u;

    // Host setting
    double sampleRate = 48000.0;
    int latencySamples = 0;

    // Parameters, as written by the processor, and their smoothed values
    Parameters params;
    Smoothed smoothed;
    double outputGain = 1.0;
    double frameSmoothing = 0.0;
    double hostSmoothing = 0.0;

    // Analogue sections
    Biquad inputFilter;
    FirstOrder reverbShelf;
    FirstOrder reverbLowPass;
    FirstOrder lfEqFilter;
    FirstOrder hfEqFilter;
    Biquad antiAlias[4];
    FirstOrder inputHighPass;
    OutputFilter outputFilter;
    DcTracker dcTrackers[5];
    double lastLf = -1.0;
    double lastHf = -1.0;
    double loopCarry = 0.0;

    // Host-rate side
    SincKernel inputKernel;
    SincKernel outputKernel;
    InputResampler inputResampler;
    OutputResampler outputResampler;
    std::vector<float> frameInput;
    int frameInputCount = 0;
    std::vector<float> directDelay;
    int directWritePos = 0;

    // Live modulation of taps 0..14 and the echo tap, for the panel's tap map
    std::atomic<uint8_t> tapModulation[16];

    /** Equaliser coefficient rules for a smoothed LF / HF value (0..1). */
    static void applyLfRule (FirstOrder& f, double lf) noexcept;
    static void applyHfRule (FirstOrder& f, double hf) noexcept;

private:
    /** Both equalisers from the smoothed LF / HF values, recorded as the last applied. */
    void setEqualisersFromSmoothed() noexcept;

    // Converter (Converter.cpp)
    void buildDacTable() noexcept;
    void convert() noexcept;
    double idleNoise() noexcept;
    void updatePeakBits() noexcept;

    // Frame internals (Frame.cpp)
    struct FrameGains
    {
        double in = 0.0;
        double reverb = 0.0;
        double echo = 0.0;
        double out = 0.0;
        double delays[4] = { 0.0, 0.0, 0.0, 0.0 };
    };

    /** What the events leave for each sub-step's analogue step, gathered ahead
        of the analogue steps, which only have to catch up before a conversion. */
    struct FrameScratch
    {
        double reverbReturn[32];     // -0.064 x reverbSum
        double reverbIn[32];         // the same less tracker 0: the reverb shelf's input
        double echo[32];             // echo-tap value
        double echoTerm[32];         // its share of the feedback mix
        double outputProducts[32][6]; // b0, b1, b2 of output section 0 times the left and right sums
        double noise[32];
        double carry[32];
        double output[32][2];
        double x[32];
    };

    FrameGains startFrame() noexcept;
    void latchFrameSettings() noexcept;
    /** Runs one event other than inputHold; tells which values a strobe changed. */
    enum StrobeEffect : int
    {
        strobedNothing = 0,
        strobedReverb = 1, // slots 1 to 15: reverbSum
        strobedOutput = 2  // slots 0 and 16 to 23: the echo tap and the audition sums
    };
    StrobeEffect performEvent (uint8_t op) noexcept;
    void compileEvents() noexcept;
    void runAnalogue (int from, int to, const FrameGains& gains, FrameScratch& scratch) noexcept;
    void endFrame() noexcept;

    // 16 x M of each tap position for the frame's latched settings
    int frameTapOffsets[24] {};

    // The timing program's events as the frame runs them, built by loadProms:
    // grouped by sub-step (ops of sub-step k end at frameOpEnds[k]), each RAM
    // cycle resolved to a read (ramCycle) or a write (ramWriteOp), types above 9 dropped.
    static constexpr uint8_t ramWriteOp = 10;
    uint8_t frameOps[256 * 7] {};
    uint16_t frameOpEnds[32] {};

    // Rendering internals (Render.cpp)
    static void designKernel (SincKernel& kernel, double fc, double T);
    bool stepInputResampler (float& value) noexcept;
    bool stepOutputResampler (float& left, float& right) noexcept;

    Emulator (const Emulator&) = delete;
    Emulator& operator= (const Emulator&) = delete;
};
