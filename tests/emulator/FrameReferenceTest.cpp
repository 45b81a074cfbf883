// runFrame runs the events ahead of the analogue steps and batches the output
// lanes. This checks it bit for bit against a plain model that interleaves them
// sub-step by sub-step, written straight from the frame's description.

#include "Emulator.h"
#include "EmulatorRig.h"
#include "PromAssembler.h"
#include "SyntheticProms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

namespace
{
class ReferenceFrame
{
public:
    explicit ReferenceFrame (Emulator& emulator) : e (emulator) {}

    // Steps one frame the plain way: for each of 32 sub-steps it runs that sub-step's events, then
    // one analogue step. It writes straight into the wrapped emulator's state. `in` holds five
    // samples, and `in[0]` must repeat the previous frame's `in[4]`. `out` gets four stereo pairs,
    // each the mean of eight sub-steps.
    void run (const float* in, float* out)
    {
        // Frame start: smoothing, equalisers, gains.
        const double c = e.frameSmoothing;
        // One-pole smoothing towards the panel settings. The input level is not smoothed here, so
        // `compareModels` sets `smoothed.input` itself.
        for (int i = 0; i < 4; ++i)
            e.smoothed.delays[i] = e.smoothed.delays[i] * c + (double) e.params.delays[i] * (1.0 - c);
        e.smoothed.feedback = e.smoothed.feedback * c + (double) e.params.feedback * (1.0 - c);
        e.smoothed.lfEq = e.smoothed.lfEq * c + (double) e.params.lfEq * (1.0 - c);
        e.smoothed.hfEq = e.smoothed.hfEq * c + (double) e.params.hfEq * (1.0 - c);

        // The coefficients are rebuilt only once the smoothed value has moved more than 1e-6 from
        // the value they were made for. `lastLf` and `lastHf` keep that value, so slow drifts
        // rebuild in steps, not every frame.
        if (std::fabs (e.smoothed.lfEq - e.lastLf) > 1e-6)
        {
            e.lastLf = e.smoothed.lfEq;
            Emulator::applyLfRule (e.lfEqFilter, e.lastLf);
        }
        if (std::fabs (e.smoothed.hfEq - e.lastHf) > 1e-6)
        {
            e.lastHf = e.smoothed.hfEq;
            Emulator::applyHfRule (e.hfEqFilter, e.lastHf);
        }

        // Inverting input gain. With pot at 1 it is -4.0107. With pot at 0 it is -0.0, so no input
        // reaches the converter.
        const double gIn = -(twk::pot (e.smoothed.input, 25000, 37400) * 4.010695187165775);
        double gRev = 0.0, gEcho = 0.0;
        // The feedback reaches the loop through either the echo tap or the reverb return. The
        // other gain stays at 0.
        if (e.params.feedbackFromEcho)
            gEcho = twk::pot (e.smoothed.feedback, 50000, 53200) * 0.4417293233082707;
        else
            gRev = twk::pot (e.smoothed.feedback, 50000, 12400) * 1.8951612903225807;
        double g[4];
        for (int i = 0; i < 4; ++i)
            g[i] = twk::pot (e.smoothed.delays[i], 50000, 47000) * 0.17446808510638298;
        // With the output unmixed the gain is -0.0. The lane accumulators start at +0.0, and +0.0
        // plus either zero stays +0.0, so the output never shows a negative zero.
        const double gOut = e.params.outputMixed ? -2.926829268292683 : -0.0;

        // Per-frame copies of the settings the events read. Examples: program -4 & 15 = 12, echo
        // delay 280 becomes 255, and -20 becomes 0.
        e.frameProgram = e.params.program & 15;
        e.frameReverbLong = e.params.reverbLong;
        e.frameEchoDelay = e.params.echoDelay < 0 ? 0 : (e.params.echoDelay > 255 ? 255 : e.params.echoDelay);
        // With toggling off, every decision level sits half a segment slope higher.
        e.idleOffset = e.params.converterToggling ? 0.0 : 0.5;
        // One below `strobeCount`, so sub-step 0 always works out the tap sums.
        e.tapSumMarker = e.strobeCount - 1;

        const auto& events = e.timing.events;
        size_t cursor = 0;
        double left = 0, right = 0, echo = 0;
        double accL = 0.0, accR = 0.0;

        // The converter input is taken at the start of each sub-step, before its events. A
        // conversion therefore sees the loop carry left by the previous analogue step. Noise is
        // drawn on every sub-step while toggling, so each frame makes 128 draws whether or not it
        // converts.
        for (int k = 0; k < 32; ++k)
        {
            e.converterInput = e.loopCarry + (e.params.converterToggling ? noise() : 0.0);

            // Runs, in list order, the events whose state is below 8(k+1). For an ascending list
            // these are states 8k to 8k+7 of sub-step k.
            while (cursor < events.size() && events[cursor].state < 8 * (k + 1))
                act (events[cursor++]);

            // Tap sums change only after a strobe in this sub-step. Left takes held taps 17, 19,
            // 21 and 23. Right takes 18, 20, 22 and 0. The echo takes tap 16.
            if (e.strobeCount != e.tapSumMarker)
            {
                e.tapSumMarker = e.strobeCount;
                const float* h = e.heldValues;
                left = -(g[0] * (double) h[17] + g[1] * (double) h[19] + g[2] * (double) h[21] + g[3] * (double) h[23]);
                right = -(g[0] * (double) h[18] + g[1] * (double) h[20] + g[2] * (double) h[22] + g[3] * (double) h[0]);
                echo = (double) h[16];
            }

            // Analogue step.
            auto& dc = e.dcTrackers;
            // Linear interpolation between the frame's input samples. At k = 10 the value is in[1]
            // + 2 x 0.125 x (in[2] - in[1]).
            const double x = ((double) in[k >> 3] + (k & 7) * 0.125 * (double) (in[(k >> 3) + 1] - in[k >> 3])) * gIn;
            const double yA = e.inputFilter.process (x);
            // The reverb return uses `reverbSum`, which strobes of taps 1 to 15 keep up to date.
            // Each DC tracker takes the raw signal into its sum but subtracts the mean it held at
            // the frame's start.
            const double r = -0.06404255319148937 * e.reverbSum;
            dc[0].sum += r;
            const double yB = e.reverbShelf.process (r - dc[0].value);
            const double y2 = e.reverbLowPass.process (yB);
            dc[1].sum += y2;
            dc[2].sum += echo;
            const double n = (0.5 * yA + gRev * (y2 - dc[1].value)) + gEcho * (echo - dc[2].value);
            // Inverting clamp. n = 20 gives -13.5, and n = -3 gives 3.
            const double s = n > 13.5 ? -13.5 : (n < -13.5 ? 13.5 : -n);
            double yF = s;
            for (auto& section : e.antiAlias)
                yF = section.process (yF);
            // Gain -2, clamped, then the two equalisers. The clamped result becomes the next
            // sub-step's converter input.
            const double P = clamp (-2 * yF);
            e.loopCarry = clamp (e.hfEqFilter.process (e.lfEqFilter.process (P)));

            // Both output lanes run every sub-step on the tap sums, whatever `outputMixed` is.
            // This keeps the filter state the same in both modes.
            const double yoL = outputLane (left, 0);
            const double yoR = outputLane (right, 1);
            dc[3].sum += yoL;
            dc[4].sum += yoR;
            accL += (yoL - dc[3].value) * gOut;
            accR += (yoR - dc[4].value) * gOut;
            // Every tracker counts every sub-step, so each count reaches 32 by the frame's end.
            for (auto& t : dc)
                t.count += 1;

            // After sub-steps 7, 15, 23 and 31 the eight-step means go to out[0..1], out[2..3],
            // out[4..5] and out[6..7].
            if ((k & 7) == 7)
            {
                out[2 * (k >> 3)] = (float) (0.125 * accL);
                out[2 * (k >> 3) + 1] = (float) (0.125 * accR);
                accL = accR = 0.0;
            }
        }

        // Each tracker moves towards the frame's mean by its rate. Example: value 0, mean 1 and
        // rate r give r. A count of 0 leaves the tracker untouched.
        for (auto& t : e.dcTrackers)
        {
            if (t.count != 0)
            {
                t.value = (t.sum / t.count - t.value) * t.rate + t.value;
                t.sum = 0;
                t.count = 0;
            }
        }

        // Rebuilt from scratch at the frame's end, replacing the running per-strobe updates.
        e.reverbSum = 0;
        for (int p = 1; p <= 15; ++p)
            e.reverbSum += (double) e.heldValues[p];

        // Runs once, after all of the frame's conversions.
        peakBits();
    }

private:
    Emulator& e;

    static double clamp (double v) { return v < -13.5 ? -13.5 : (v > 13.5 ? 13.5 : v); }

    // Cascade of biquads in transposed direct form II. Both lanes share each section's
    // coefficients, and `lane` picks the state: 0 for left, 1 for right.
    double outputLane (double x, int lane)
    {
        for (auto& s : e.outputFilter.sections)
        {
            const double y = s.b0 * x + s.s1[lane];
            s.s1[lane] = s.s2[lane] + s.b1 * x - s.a1 * y;
            s.s2[lane] = s.b2 * x - s.a2 * y;
            x = y;
        }
        return x;
    }

    // Four xorshift32 draws with shifts 13, 17 and 5. Their centred sum has variance 4/12. Scaling
    // by sqrt 3 and then 2e-5 gives 20 uV rms. A zero `noiseState` stays zero.
    double noise()
    {
        double u[4];
        for (auto& v : u)
        {
            uint32_t n = e.noiseState;
            n ^= n << 13;
            n ^= n >> 17;
            n ^= n << 5;
            e.noiseState = n;
            v = n / 4294967296.0;
        }
        return ((u[0] - 0.5) + (u[1] - 0.5) + (u[2] - 0.5) + (u[3] - 0.5)) * 2e-5 * 1.7320508;
    }

    // Decision level of mantissa n in segment g, in code units. With `idleOffset` 0.5 it lies half
    // a slope above the mantissa's own level.
    double level (int g, int n) const
    {
        return (n * e.segmentSlopes[g] + e.segmentOffsets[g]) + e.idleOffset * e.segmentSlopes[g];
    }

    // Sign, then segment, then mantissa by successive approximation. For -0.0, `vin >= 0` holds,
    // so the sign is positive. The segment comes from two comparisons against mantissa-223 levels.
    // The first, against segment 1, picks 0 or 2, and the second adds 1. Each mantissa bit is set
    // when y exceeds the level of the code that has the bits below it all set. For a target of
    // 200, the tests run through 127, 191, 223, 207 and 199. The result is the smallest mantissa
    // whose level y does not exceed, capped at 255.
    void convert()
    {
        const double vin = e.converterInput;
        const int sign = vin >= 0 ? 1 : 0;
        const double y = (std::fabs (vin) / e.fullScaleVolts) * e.fullScaleCode;
        int g = y > level (1, 223) ? 2 : 0;
        if (y > level (g, 223))
            g += 1;
        int r = 0;
        if (y > level (g, 127))
            r |= 128;
        for (int b = 6; b >= 1; --b)
            if (y > level (g, r | ((1 << b) - 1)))
                r |= 1 << b;
        if (y > level (g, r))
            r |= 1;
        // Code layout: sign in bit 10, segment in bits 8 to 9, mantissa in the low eight bits.
        e.conversionCode = sign << 10 | g << 8 | r;
        if (g > e.maxSegment)
            e.maxSegment = g;
        // Overload means segment 3 with mantissa 252 to 255.
        if (g == 3 && (r & 0xFC) == 0xFC)
            e.overload = true;
    }

    // The frame's highest segment and its overload restart holds 0 to 3 at 1600 frames. Each
    // running hold shows its bit and counts down. A bit therefore shows in the triggering frame
    // and the 1599 frames after it. The frame's maxima are cleared for the next frame.
    void peakBits()
    {
        if (e.maxSegment >= 1)
            e.peakHold[0] = 1600;
        if (e.maxSegment >= 2)
            e.peakHold[1] = 1600;
        if (e.maxSegment == 3)
            e.peakHold[2] = 1600;
        if (e.overload)
            e.peakHold[3] = 1600;
        e.overload = false;
        e.maxSegment = 0;
        int bits = 0;
        for (int i = 0; i < 4; ++i)
            if (e.peakHold[i] > 0)
            {
                e.peakHold[i]--;
                bits |= 1 << i;
            }
        e.peakBits = bits;
    }

    // Applies one event by its type number: tap reset, address step, conversion, tap clock, MCL
    // edges, modulation step and store, RAM cycle and strobe.
    void act (TimingProgram::Event ev)
    {
        const auto& u35 = e.proms.u35;
        switch (ev.type)
        {
            case 0:
                e.tapResetHigh = true;
                e.tapPosition = 0;
                if (e.mclHigh)
                    e.modValue = e.modCounters[0];
                break;
            case 1:
                e.tapResetHigh = false;
                // Adding 4095 steps the write address down by one without going negative: 0
                // becomes 4095.
                e.writeAddress = (uint16_t) ((e.writeAddress + 4095) % 4096);
                break;
            case 2:
                convert();
                break;
            case 3:
            {
                // While the tap reset is high, tap clocks are ignored.
                if (e.tapResetHigh)
                    break;
                // Positions run 0 to 23 and then wrap to 0. Positions 16 to 23 have no modulation,
                // so the value clears and the direction points up.
                int p = e.tapPosition + 1;
                if (p > 23)
                    p = 0;
                e.tapPosition = p;
                if (p >= 16)
                {
                    e.modValue = 0;
                    e.modDirection = 1;
                }
                else if (e.mclHigh)
                {
                    e.modValue = e.modCounters[(p >> 1) & 7];
                }
                break;
            }
            case 4:
                e.mclHigh = true;
                // On MCL's rise, taps 0 to 15 load the counter and direction of their pair, `q` =
                // position / 2.
                if (e.tapPosition < 16)
                {
                    const int q = (e.tapPosition >> 1) & 7;
                    e.modValue = e.modCounters[q];
                    e.modDirection = e.modDirections[q] != 0;
                }
                break;
            case 5:
                e.mclHigh = false;
                break;
            case 6:
            {
                e.modStepped = 0;
                const int q = (e.tapPosition >> 1) & 7;
                // Steps the value, up or down modulo 256, only for taps below 16. This happens
                // only when the write address's low five bits are all ones, once every 32
                // addresses. The pair's bit must also be set in the ads1 row for the address's
                // next five bits.
                if (e.tapPosition < 16 && (e.writeAddress & 31) == 31
                    && ((e.proms.ads1[(e.writeAddress >> 5) & 31] >> q) & 1) == 1)
                {
                    e.modValue = e.modDirection == 1 ? (e.modValue + 1) & 255 : (e.modValue - 1) & 255;
                    e.modStepped = 1;
                }
                break;
            }
            case 7:
            {
                const int q = (e.tapPosition >> 1) & 7;
                // Positions 16 to 23 reset the counter of pair `q` (0 to 3) to 0, going up.
                if (e.tapPosition >= 16)
                {
                    e.modCounters[q] = 0;
                    e.modDirections[q] = 1;
                }
                else
                {
                    const int v = e.modValue & 127;
                    int d = e.modDirection;
                    // Without a step, the direction is worked out again from the 7-bit value.
                    // Going up turns down at 127. Going down turns up only at 0.
                    if (e.modStepped == 0)
                        d = d == 1 ? (v != 127) : (v == 0);
                    e.modCounters[q] = (uint8_t) v;
                    e.modDirections[q] = (uint8_t) d;
                }
                break;
            }
            case 8:
                // A RAM cycle writes the latest conversion code when the write-hold line is high
                // in the event's own state; otherwise it reads.
                if (e.timing.planes.writeHold[ev.state] == 1)
                {
                    e.delayRam[e.writeAddress] = (uint16_t) e.conversionCode;
                }
                else
                {
                    const int p = e.tapPosition;
                    int M, N;
                    if (p <= 14)
                    {
                        M = u35[(size_t) ((e.frameReverbLong ? 16 : 0) + p)];
                        // Taps 0 to 14 take their coarse delay from u35, in the second half when
                        // the reverb is long. Even taps use the inverted 7-bit modulation value:
                        // 10 gives N = 117 on even taps and 10 on odd ones.
                        N = p % 2 == 0 ? (e.modValue ^ 127) & 127 : e.modValue & 127;
                    }
                    else if (p == 15)
                    {
                        M = e.frameEchoDelay;
                        N = e.modValue & 127;
                    }
                    else
                    {
                        // Taps 16 to 23 read the program's eight entries at 128 + 8 x program.
                        // Program 12 at tap 18 uses entry 226.
                        M = u35[(size_t) (128 + 8 * e.frameProgram + (p - 16))];
                        N = 0;
                    }
                    // The read offset is 16 x M + N ahead of the write address, wrapped to the
                    // 4096 words.
                    e.readData = e.delayRam[(e.writeAddress + 16 * M + N) & 4095];
                    e.modOffsets[p] = N;
                }
                break;
            case 9:
            {
                // A strobe latches the DAC value of the last read into the current tap's slot.
                // Taps 1 to 15 adjust `reverbSum` by the change. The count rise makes the same
                // sub-step recompute the tap sums.
                const float v = e.dacTable[e.readData];
                const int p = e.tapPosition;
                if (p >= 1 && p <= 15)
                    e.reverbSum += (double) v - (double) e.heldValues[p];
                e.heldValues[p] = v;
                e.strobeCount += 1;
                break;
            }
            default:
                break;
        }
    }
};

// Compares the stored bytes, so +0.0 and -0.0 count as different.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// Checks every piece of state that carries between frames, bit for bit, against the other model.
void expectSameState (const Emulator& a, const Emulator& b, int frame)
{
    SCOPED_TRACE (frame);
    EXPECT_TRUE (sameBits (a.loopCarry, b.loopCarry));
    EXPECT_TRUE (sameBits (a.converterInput, b.converterInput));
    EXPECT_TRUE (sameBits (a.reverbSum, b.reverbSum));
    EXPECT_EQ (a.conversionCode, b.conversionCode);
    EXPECT_EQ (a.readData, b.readData);
    EXPECT_EQ (a.peakBits, b.peakBits);
    EXPECT_EQ (a.strobeCount, b.strobeCount);
    EXPECT_EQ (a.tapSumMarker, b.tapSumMarker);
    EXPECT_EQ (a.writeAddress, b.writeAddress);
    EXPECT_EQ (a.tapPosition, b.tapPosition);
    EXPECT_EQ (a.tapResetHigh, b.tapResetHigh);
    EXPECT_EQ (a.mclHigh, b.mclHigh);
    EXPECT_EQ (a.modValue, b.modValue);
    EXPECT_EQ (a.modDirection, b.modDirection);
    EXPECT_EQ (a.modStepped, b.modStepped);
    EXPECT_EQ (a.noiseState, b.noiseState);
    EXPECT_EQ (a.frameProgram, b.frameProgram);
    EXPECT_EQ (a.frameReverbLong, b.frameReverbLong);
    EXPECT_EQ (a.frameEchoDelay, b.frameEchoDelay);
    EXPECT_TRUE (sameBits (a.idleOffset, b.idleOffset));
    EXPECT_EQ (0, std::memcmp (a.peakHold, b.peakHold, sizeof a.peakHold));
    EXPECT_EQ (0, std::memcmp (a.modCounters, b.modCounters, sizeof a.modCounters));
    EXPECT_EQ (0, std::memcmp (a.modDirections, b.modDirections, sizeof a.modDirections));
    EXPECT_EQ (0, std::memcmp (a.modOffsets, b.modOffsets, sizeof a.modOffsets));
    EXPECT_EQ (0, std::memcmp (a.heldValues, b.heldValues, sizeof a.heldValues));
    EXPECT_EQ (0, std::memcmp (a.delayRam, b.delayRam, sizeof a.delayRam));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE (sameBits (a.dcTrackers[i].value, b.dcTrackers[i].value)) << "tracker " << i;
        EXPECT_TRUE (sameBits (a.dcTrackers[i].sum, b.dcTrackers[i].sum)) << "tracker " << i;
        EXPECT_EQ (a.dcTrackers[i].count, b.dcTrackers[i].count) << "tracker " << i;
    }
    EXPECT_TRUE (sameBits (a.inputFilter.s1, b.inputFilter.s1));
    EXPECT_TRUE (sameBits (a.inputFilter.s2, b.inputFilter.s2));
    EXPECT_TRUE (sameBits (a.reverbShelf.s, b.reverbShelf.s));
    EXPECT_TRUE (sameBits (a.reverbLowPass.s, b.reverbLowPass.s));
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_TRUE (sameBits (a.antiAlias[j].s1, b.antiAlias[j].s1)) << "section " << j;
        EXPECT_TRUE (sameBits (a.antiAlias[j].s2, b.antiAlias[j].s2)) << "section " << j;
        for (int lane = 0; lane < 2; ++lane)
        {
            EXPECT_TRUE (sameBits (a.outputFilter.sections[j].s1[lane], b.outputFilter.sections[j].s1[lane]));
            EXPECT_TRUE (sameBits (a.outputFilter.sections[j].s2[lane], b.outputFilter.sections[j].s2[lane]));
        }
    }
    // Walks both equaliser filters through pointers to members.
    for (auto filter : { &Emulator::lfEqFilter, &Emulator::hfEqFilter })
    {
        EXPECT_TRUE (sameBits ((a.*filter).b0, (b.*filter).b0));
        EXPECT_TRUE (sameBits ((a.*filter).b1, (b.*filter).b1));
        EXPECT_TRUE (sameBits ((a.*filter).a1, (b.*filter).a1));
        EXPECT_TRUE (sameBits ((a.*filter).s, (b.*filter).s));
    }
    EXPECT_TRUE (sameBits (a.lastLf, b.lastLf));
    EXPECT_TRUE (sameBits (a.lastHf, b.lastHf));
    EXPECT_TRUE (sameBits (a.smoothed.feedback, b.smoothed.feedback));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (sameBits (a.smoothed.delays[i], b.smoothed.delays[i]));
}

// Both models run at 48 kHz.
std::unique_ptr<Emulator> makeEmulator (const PromSet& proms) { return twktest::makeEmulator (48000.0, proms); }

/** Where a timing program's conversions and events fall among the frame's 32 sub-steps. */
struct Coverage
{
    bool conversionInSubStep0 = false;
    bool conversionInSubStep31 = false;
    bool severalConversionsInOneSubStep = false;
    bool conversionsInNeighbouringSubSteps = false;
    bool strobeInSubStep31 = false;
    bool writeInSubStep31 = false;

    // Counts conversions (input holds) per sub-step, with state / 8 giving the sub-step. Strobes
    // and RAM writes are marked when they fall in sub-step 31. The flags are ORed across every
    // program added.
    void add (const TimingProgram& t)
    {
        int perSubStep[32] = {};
        for (const auto& ev : t.events)
        {
            const int k = ev.state >> 3;
            if (ev.type == TimingProgram::inputHold)
                ++perSubStep[k];
            if (k == 31 && ev.type == TimingProgram::demuxStrobe)
                strobeInSubStep31 = true;
            if (k == 31 && ev.type == TimingProgram::ramCycle && t.planes.writeHold[ev.state] != 0)
                writeInSubStep31 = true;
        }
        conversionInSubStep0 |= perSubStep[0] > 0;
        conversionInSubStep31 |= perSubStep[31] > 0;
        for (int k = 0; k < 32; ++k)
        {
            severalConversionsInOneSubStep |= perSubStep[k] > 1;
            conversionsInNeighbouringSubSteps |= k > 0 && perSubStep[k] > 0 && perSubStep[k - 1] > 0;
        }
    }

    // Demands that at least one of the programs added reached each edge case.
    void expectAll() const
    {
        EXPECT_TRUE (conversionInSubStep0);
        EXPECT_TRUE (conversionInSubStep31);
        EXPECT_TRUE (severalConversionsInOneSubStep);
        EXPECT_TRUE (conversionsInNeighbouringSubSteps);
        EXPECT_TRUE (strobeInSubStep31);
        EXPECT_TRUE (writeInSubStep31);
    }
};

// Runs both models side by side with random input and settings that change now and then.
void compareModels (const PromSet& proms, int frames, uint32_t seed)
{
    // `fast` runs `runFrame`. `plain` is driven by `ReferenceFrame`. Both start from the same
    // PROMs.
    auto fast = makeEmulator (proms);
    auto plain = makeEmulator (proms);
    ReferenceFrame reference (*plain);

    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    float in[5] = { 0, 0, 0, 0, 0 };

    // Start from the same random memory, so reads return codes from the first frame on.
    for (size_t i = 0; i < std::size (fast->delayRam); ++i)
        fast->delayRam[i] = plain->delayRam[i] = (uint16_t) (rng() & 2047);

    for (int f = 0; f < frames; ++f)
    {
        // Every 97 frames new settings are drawn, some outside their ranges: delays from -0.05 to
        // 1.05, program from -4 to 35, and echo delay from -20 to 279. The input level is not
        // smoothed by `run`, so its smoothed value is set directly on both.
        if (f % 97 == 0)
        {
            Emulator::Parameters p;
            p.input = unit (rng);
            for (auto& d : p.delays)
                d = unit (rng) * 1.1f - 0.05f;
            p.feedback = unit (rng) * 1.2f; // past full scale as well, to reach the clamps
            p.lfEq = unit (rng);
            p.hfEq = unit (rng);
            p.feedbackFromEcho = unit (rng) < 0.3f;
            p.reverbLong = unit (rng) < 0.5f;
            p.program = (int) (rng() % 40) - 4;
            p.outputMixed = unit (rng) < 0.8f;
            p.echoDelay = (int) (rng() % 300) - 20;
            p.converterToggling = unit (rng) < 0.5f;
            fast->params = p;
            plain->params = p;
            fast->smoothed.input = plain->smoothed.input = (double) p.input;
        }

        // Carrying `in[4]` over keeps the interpolation continuous from frame to frame.
        in[0] = in[4];
        // The first 50 of every 500 frames are loud (plus or minus 20). This drives the converter
        // into its upper segments and the loop into its clamps.
        const float loud = f % 500 < 50 ? 40.0f : 2.0f;
        for (int i = 1; i < 5; ++i)
            in[i] = (unit (rng) - 0.5f) * loud;

        float outFast[8], outPlain[8];
        fast->runFrame (in, outFast);
        reference.run (in, outPlain);

        // Outputs are compared byte for byte on every frame. Full state is compared every 61
        // frames and on the last one, and the comparison stops at the first failure.
        ASSERT_EQ (0, std::memcmp (outFast, outPlain, sizeof outFast)) << "frame " << f;
        if (f % 61 == 0 || f == frames - 1)
        {
            expectSameState (*fast, *plain, f);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}
} // namespace

TEST (FrameReference, SyntheticPromsMatchPlainModelBitForBit)
{
    compareModels (twktest::syntheticProms(), 6000, 1);
}

TEST (FrameReference, RandomTimingProgramsMatchPlainModelBitForBit)
{
    // Random images make frames with many conversions, writes and strobes in any order.
    std::mt19937 rng (7);
    Coverage coverage;
    for (int set = 0; set < 24; ++set)
    {
        SCOPED_TRACE (set);
        // Each set takes random u15 timing bytes. u35 is randomised on every third set and ads1 on
        // every other set.
        PromSet proms = twktest::syntheticProms();
        for (auto& b : proms.u15)
            b = (uint8_t) rng();
        TimingProgram t;
        t.decode (proms.u15.data());
        coverage.add (t);
        if (set % 3 == 0)
            for (auto& b : proms.u35)
                b = (uint8_t) rng();
        if (set % 2 == 0)
            for (auto& b : proms.ads1)
                b = (uint8_t) rng();
        compareModels (proms, 400, (uint32_t) set + 100);
        if (HasFailure())
            return;
    }
    coverage.expectAll();
}

TEST (FrameReference, AssembledOddProgramsMatchPlainModelBitForBit)
{
    using twktest::setHigh;
    // A RAM cycle is a select and a clock at the same state.
    auto ramCycle = [] (twktest::U15Lines& w, int state) {
        setHigh (w.ramSelect, state);
        setHigh (w.ramClock, state);
    };

    // Three conversions in sub-step 0 and three in sub-step 31, a write in each of them (the
    // first before the address step), RCCK, strobe and reads in sub-step 31 too, and an RCCK,
    // strobe and write in state 0 itself.
    twktest::U15Lines edges {};
    for (int s : { 0, 2, 6, 120, 248, 250, 254 })
        setHigh (edges.writeHold, s); // latch C loads in 1, 3, 7, 121, 249, 251, 255
    setHigh (edges.tapReset, 3, 4);
    setHigh (edges.rcck, 0, 2);
    setHigh (edges.demuxStrobe, 0, 2);
    ramCycle (edges, 0);
    ramCycle (edges, 5);
    for (int p = 0; p < 23; ++p)
    {
        setHigh (edges.rcck, 10 + 8 * p);
        ramCycle (edges, 12 + 8 * p);
        setHigh (edges.demuxStrobe, 13 + 8 * p);
    }
    for (int q = 0; q < 8; ++q)
    {
        setHigh (edges.mcl, 15 + 16 * q);
        setHigh (edges.mcck, 17 + 16 * q, 2);
    }
    ramCycle (edges, 247);
    ramCycle (edges, 250);
    setHigh (edges.rcck, 252);
    ramCycle (edges, 252);
    setHigh (edges.demuxStrobe, 253);

    // Conversions at the start of sub-steps 0, 1, 3, 6, 10, 15, 21, 28 and 31: the analogue
    // steps catch up over stretches of one to seven sub-steps. A read, RCCK and strobe in
    // every sub-step change the tap sums throughout.
    twktest::U15Lines gaps {};
    for (int k : { 0, 1, 3, 6, 10, 15, 21, 28, 31 })
    {
        setHigh (gaps.writeHold, 8 * k);
        ramCycle (gaps, 8 * k);
    }
    setHigh (gaps.tapReset, 1, 8);
    for (int k = 0; k < 32; ++k)
    {
        ramCycle (gaps, 8 * k + 4);
        setHigh (gaps.rcck, 8 * k + 5);
        setHigh (gaps.demuxStrobe, 8 * k + 6);
        if (k % 2 == 0 && k < 16)
        {
            setHigh (gaps.mcl, 8 * k + 2);
            setHigh (gaps.mcck, 8 * k + 3);
        }
    }

    // Reads, strobes and modulation without any conversion: the analogue steps run in one go.
    TimingProgram synthetic;
    synthetic.decode (twktest::buildSyntheticU15().data());
    twktest::U15Lines noConversion = synthetic.planes;
    // The synthetic program with no input holds and no tap resets.
    std::fill (std::begin (noConversion.writeHold), std::end (noConversion.writeHold), uint8_t { 0 });
    std::fill (std::begin (noConversion.tapReset), std::end (noConversion.tapReset), uint8_t { 0 });

    // The regular frame with a second input hold late in the frame.
    twktest::U15Lines twoHolds = synthetic.planes;
    setHigh (twoHolds.writeHold, 230);

    const twktest::U15Lines none {}; // no events at all

    struct Case
    {
        const char* what;
        const twktest::U15Lines& lines;
    };
    const Case cases[] = { { "edges", edges }, { "gaps", gaps }, { "no conversion", noConversion },
                           { "two input holds", twoHolds }, { "no events", none } };

    Coverage coverage;
    uint32_t seed = 300;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PromSet proms = twktest::syntheticProms();
        // Assembly throws on lines it cannot encode; that stops this case.
        ASSERT_NO_THROW (proms.u15 = twktest::assembleU15 (c.lines));
        proms.ads1.fill (0xFF); // every pair steps whenever the write address allows

        TimingProgram t;
        t.decode (proms.u15.data());
        coverage.add (t);

        compareModels (proms, 700, seed++);
        if (HasFailure())
            return;
    }
    coverage.expectAll();
}
