#include "Emulator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

// One frame is 256 states of the timing program, modelled as 32 analogue
// sub-steps of 8 states each (512 kHz).
//
// The events and the analogue steps only meet in two places: a conversion reads
// the loop carry of the previous sub-step, and each analogue step reads the tap
// values the events of its sub-step left behind. So the events run ahead and
// record those values per sub-step, and the analogue steps catch up only when a
// conversion needs the loop carry, and once more at the end of the frame. The
// analogue steps then run as a tight loop of independent filter chains, and
// every value is computed exactly as if the two were interleaved.

namespace
{
#if defined(__GNUC__)
// The two output-filter lanes side by side; each element is ordinary double arithmetic.
using Lanes = double __attribute__ ((vector_size (16)));

inline Lanes lanes (double left, double right) noexcept { return Lanes { left, right }; }
inline double lane (Lanes v, int i) noexcept { return v[i]; }
#else
struct Lanes
{
    double v[2];
};

inline Lanes lanes (double left, double right) noexcept { return { { left, right } }; }
inline double lane (Lanes v, int i) noexcept { return v.v[i]; }
inline Lanes operator+ (Lanes a, Lanes b) noexcept { return lanes (a.v[0] + b.v[0], a.v[1] + b.v[1]); }
inline Lanes operator- (Lanes a, Lanes b) noexcept { return lanes (a.v[0] - b.v[0], a.v[1] - b.v[1]); }
inline Lanes operator* (Lanes a, Lanes b) noexcept { return lanes (a.v[0] * b.v[0], a.v[1] * b.v[1]); }
inline Lanes& operator+= (Lanes& a, Lanes b) noexcept { return a = a + b; }
#endif

constexpr double eighths[8] = { 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875 }; // (k & 7) x 0.125, exact

constexpr double clampLevel = 13.5; // the analogue stages' signal limit, volts

// Modulation offset of a read: N = (modValue ^ modXor[p]) & modMask[p]. The odd
// tap of a pair follows the count, the even tap its complement; the echo tap (15)
// follows the count and the audition taps (16 to 23) are not modulated.
constexpr int modXor[24] = { 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0,
                             0,   0, 0,   0, 0,   0, 0,   0 };
constexpr int modMask[24] = { 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
                              0,   0,   0,   0,   0,   0,   0,   0 };
} // namespace

void Emulator::runFrame (const float* in, float* out)
{
    const FrameGains gains = startFrame();
    latchFrameSettings();

    FrameScratch f;

    if (params.converterToggling)
        for (auto& n : f.noise)
            n = idleNoise();
    else
        for (auto& n : f.noise)
            n = 0.0;

    // The five 64 kHz inputs interpolated linearly to 512 kHz; the difference
    // of the two float samples is formed in float.
    for (int i = 0; i < 4; ++i)
    {
        const double start = (double) in[i];
        const double step = (double) (in[i + 1] - in[i]);
        for (int j = 0; j < 8; ++j)
            f.x[8 * i + j] = (start + eighths[j] * step) * gains.in;
    }

    double echoValue = 0.0, auditionLeft = 0.0, auditionRight = 0.0;
    int analogueDone = 0; // sub-steps whose analogue step has run
    bool outputSlotStrobed = true; // forces the sums in sub-step 0, like the marker does

    int op = 0;
    for (int k = 0; k < 32; ++k)
    {
        for (const int end = frameOpEnds[k]; op < end; ++op)
        {
            if (frameOps[op] == TimingProgram::inputHold)
            {
                // The conversion needs the loop carry of the previous sub-step.
                runAnalogue (analogueDone, k, gains, f);
                analogueDone = k;
                converterInput = loopCarry + f.noise[k];
                convert();
            }
            else if (performEvent (frameOps[op]))
            {
                outputSlotStrobed = true;
            }
        }

        // Held values change only at strobes and the gains only at frame start. A
        // strobe into a reverb slot (1 to 15) leaves every input of the sums as it
        // was, so they are only worked out again after one into slots 0 or 16 to 23.
        if (outputSlotStrobed)
        {
            outputSlotStrobed = false;
            auditionLeft = -(gains.delays[0] * (double) heldValues[17] + gains.delays[1] * (double) heldValues[19]
                             + gains.delays[2] * (double) heldValues[21] + gains.delays[3] * (double) heldValues[23]);
            auditionRight = -(gains.delays[0] * (double) heldValues[18] + gains.delays[1] * (double) heldValues[20]
                              + gains.delays[2] * (double) heldValues[22] + gains.delays[3] * (double) heldValues[0]);
            echoValue = (double) heldValues[16];
        }

        f.reverbSum[k] = reverbSum;
        f.echo[k] = echoValue;
        f.audition[k][0] = auditionLeft;
        f.audition[k][1] = auditionRight;
    }

    // The marker follows every strobe; the sums above have been kept up to date.
    tapSumMarker = strobeCount;

    runAnalogue (analogueDone, 32, gains, f);
    converterInput = f.carry[30] + f.noise[31];

    // Each 64 kHz output sample is the mean of eight sub-steps.
    for (int j = 0; j < 4; ++j)
    {
        double left = 0.0, right = 0.0;
        for (int i = 0; i < 8; ++i)
        {
            left += f.output[8 * j + i][0];
            right += f.output[8 * j + i][1];
        }
        out[2 * j] = (float) (0.125 * left);
        out[2 * j + 1] = (float) (0.125 * right);
    }

    endFrame();
}

Emulator::FrameGains Emulator::startFrame() noexcept
{
    const double c = frameSmoothing;
    auto smooth = [c] (double& value, float target) { value = value * c + (double) target * (1.0 - c); };

    for (int i = 0; i < 4; ++i)
        smooth (smoothed.delays[i], params.delays[i]);
    smooth (smoothed.feedback, params.feedback);
    smooth (smoothed.lfEq, params.lfEq);
    smooth (smoothed.hfEq, params.hfEq);

    if (std::fabs (smoothed.lfEq - lastLf) > 1e-6)
    {
        lastLf = smoothed.lfEq;
        applyLfRule (lfEqFilter, lastLf);
    }

    if (std::fabs (smoothed.hfEq - lastHf) > 1e-6)
    {
        lastHf = smoothed.hfEq;
        applyHfRule (hfEqFilter, lastHf);
    }

    FrameGains g;
    g.in = -(twk::pot (smoothed.input, 25000.0, 37400.0) * 4.010695187165775);

    if (params.feedbackFromEcho)
    {
        g.reverb = 0.0;
        g.echo = twk::pot (smoothed.feedback, 50000.0, 53200.0) * 0.4417293233082707;
    }
    else
    {
        g.reverb = twk::pot (smoothed.feedback, 50000.0, 12400.0) * 1.8951612903225807;
        g.echo = 0.0;
    }

    for (int i = 0; i < 4; ++i)
        g.delays[i] = twk::pot (smoothed.delays[i], 50000.0, 47000.0) * 0.17446808510638298;

    // "Dry" keeps the output filter running but multiplies its output by -0.0.
    g.out = params.outputMixed ? -2.926829268292683 : -0.0;
    return g;
}

void Emulator::latchFrameSettings() noexcept
{
    frameProgram = params.program & 15;
    frameReverbLong = params.reverbLong;
    frameEchoDelay = std::clamp (params.echoDelay, 0, 255);
    idleOffset = params.converterToggling ? 0.0 : 0.5;

    // A read at position p is 16 x M + N words ahead of the write address: M in
    // milliseconds (16 frames), N the modulation offset in sixteenths.
    const auto& u35 = promRef->u35;
    const int reverbBase = frameReverbLong ? 16 : 0;
    for (int p = 0; p < 15; ++p)
        frameTapOffsets[p] = 16 * u35[(std::size_t) (reverbBase + p)];
    frameTapOffsets[15] = 16 * frameEchoDelay;
    for (int p = 16; p < 24; ++p)
        frameTapOffsets[p] = 16 * u35[(std::size_t) (128 + 8 * frameProgram + (p - 16))];
}

void Emulator::compileEvents() noexcept
{
    // The events are sorted by state, so each sub-step's events are one run of the list.
    int count = 0;
    std::size_t next = 0;
    const auto& events = timing.events;

    for (int k = 0; k < 32; ++k)
    {
        for (; next < events.size() && events[next].state < 8 * (k + 1); ++next)
        {
            const auto e = events[next];
            if (e.type > TimingProgram::demuxStrobe || count == (int) std::size (frameOps))
                continue;

            const bool isWrite = e.type == TimingProgram::ramCycle && timing.planes.writeHold[e.state] != 0;
            frameOps[count++] = isWrite ? ramWriteOp : e.type;
        }
        frameOpEnds[k] = (uint16_t) count;
    }
}

inline bool Emulator::performEvent (const uint8_t op) noexcept
{
    switch (op)
    {
        case TimingProgram::tapReset:
            tapResetHigh = true;
            tapPosition = 0;
            if (mclHigh)
                modValue = modCounters[0];
            break;

        case TimingProgram::addressStep:
            tapResetHigh = false;
            writeAddress = (uint16_t) ((writeAddress - 1) & 4095);
            break;

        case TimingProgram::rcck:
        {
            if (tapResetHigh)
                break;

            int p = tapPosition + 1;
            if (p > 23)
                p = 0;
            tapPosition = p;

            if (p >= 16)
            {
                modValue = 0;
                modDirection = 1;
            }
            else if (mclHigh)
            {
                modValue = modCounters[(p >> 1) & 7];
            }
            break;
        }

        case TimingProgram::mclRise:
            mclHigh = true;
            if (tapPosition < 16)
            {
                const int q = (tapPosition >> 1) & 7;
                modValue = modCounters[q];
                modDirection = modDirections[q] != 0 ? 1 : 0;
            }
            break;

        case TimingProgram::mclFall:
            mclHigh = false;
            break;

        case TimingProgram::mcckRise:
        {
            modStepped = 0;
            // Steps happen in one frame of 32 only, when the pair's ADS-1 bit is set
            // in the byte for write-address bits 5 to 9.
            if (tapPosition < 16 && (writeAddress & 31) == 31)
            {
                const int q = (tapPosition >> 1) & 7;
                if (((promRef->ads1[(std::size_t) ((writeAddress >> 5) & 31)] >> q) & 1) != 0)
                {
                    modValue = modDirection == 1 ? (modValue + 1) & 255 : (modValue - 1) & 255;
                    modStepped = 1;
                }
            }
            break;
        }

        case TimingProgram::mcckFall:
        {
            const int q = (tapPosition >> 1) & 7;
            if (tapPosition >= 16)
            {
                modCounters[q] = 0;
                modDirections[q] = 1;
            }
            else
            {
                const int v = modValue & 127;
                int d = modDirection;
                // An unstepped pair turns at the ends of its triangle.
                if (modStepped == 0)
                    d = d == 1 ? (v != 127 ? 1 : 0) : (v == 0 ? 1 : 0);
                modCounters[q] = (uint8_t) v;
                modDirections[q] = (uint8_t) d;
            }
            break;
        }

        case ramWriteOp:
            delayRam[writeAddress & 4095] = (uint16_t) conversionCode;
            break;

        case TimingProgram::ramCycle: // a read at the current tap position
        {
            const int p = tapPosition;
            const int n = (modValue ^ modXor[p]) & modMask[p];
            readData = delayRam[(writeAddress + frameTapOffsets[p] + n) & 4095];
            modOffsets[p] = n;
            break;
        }

        case TimingProgram::demuxStrobe:
        {
            const float v = dacTable[readData & 2047];
            const int p = tapPosition;
            const float old = heldValues[p];
            heldValues[p] = v;
            ++strobeCount;
            if (p >= 1 && p <= 15)
            {
                reverbSum += (double) v - (double) old;
                return false;
            }
            return true;
        }

        default: // inputHold is run by runFrame, which first brings the analogue steps up to date
            break;
    }
    return false;
}

void Emulator::runAnalogue (int from, int to, const FrameGains& g, FrameScratch& f) noexcept
{
    if (from >= to)
        return;

    // Work on local copies so that every state stays in registers across the loop.
    Biquad input = inputFilter;
    FirstOrder shelf = reverbShelf;
    FirstOrder lowPass = reverbLowPass;
    FirstOrder lf = lfEqFilter;
    FirstOrder hf = hfEqFilter;
    Biquad aa0 = antiAlias[0], aa1 = antiAlias[1], aa2 = antiAlias[2], aa3 = antiAlias[3];

    Lanes ob0[4], ob1[4], ob2[4], oa1[4], oa2[4], os1[4], os2[4];
    for (int j = 0; j < 4; ++j)
    {
        const auto& s = outputFilter.sections[j];
        ob0[j] = lanes (s.b0, s.b0);
        ob1[j] = lanes (s.b1, s.b1);
        ob2[j] = lanes (s.b2, s.b2);
        oa1[j] = lanes (s.a1, s.a1);
        oa2[j] = lanes (s.a2, s.a2);
        os1[j] = lanes (s.s1[0], s.s1[1]);
        os2[j] = lanes (s.s2[0], s.s2[1]);
    }

    // Every tracker subtracts its value as it stood at frame start.
    const double dc0 = dcTrackers[0].value, dc1 = dcTrackers[1].value, dc2 = dcTrackers[2].value;
    const Lanes dcOut = lanes (dcTrackers[3].value, dcTrackers[4].value);
    double sum0 = dcTrackers[0].sum, sum1 = dcTrackers[1].sum, sum2 = dcTrackers[2].sum;
    Lanes sumOut = lanes (dcTrackers[3].sum, dcTrackers[4].sum);

    const double gRev = g.reverb, gEcho = g.echo;
    const Lanes gOut = lanes (g.out, g.out);

    for (int k = from; k < to; ++k)
    {
        const double yA = input.process (f.x[k]);

        // Reverb return: inverted, scaled tap sum, DC-blocked and tone-shaped.
        const double r = -0.06404255319148937 * f.reverbSum[k];
        sum0 += r;
        const double yB = shelf.process (r - dc0);
        const double y2 = lowPass.process (yB);
        sum1 += y2;

        const double e = f.echo[k];
        sum2 += e;

        const double n = (0.5 * yA + gRev * (y2 - dc1)) + gEcho * (e - dc2);
        const double s = n > clampLevel ? -clampLevel : (n < -clampLevel ? clampLevel : -n);

        const double yF = aa3.process (aa2.process (aa1.process (aa0.process (s))));
        double p = -2.0 * yF;
        p = p < -clampLevel ? -clampLevel : (p > clampLevel ? clampLevel : p);

        double c = hf.process (lf.process (p));
        c = c < -clampLevel ? -clampLevel : (c > clampLevel ? clampLevel : c);
        f.carry[k] = c;

        // Output (reconstruction) filter, both lanes at once.
        Lanes x = lanes (f.audition[k][0], f.audition[k][1]);
        for (int j = 0; j < 4; ++j)
        {
            const Lanes y = ob0[j] * x + os1[j];
            os1[j] = os2[j] + ob1[j] * x - oa1[j] * y;
            os2[j] = ob2[j] * x - oa2[j] * y;
            x = y;
        }
        sumOut += x;
        const Lanes o = (x - dcOut) * gOut;
        f.output[k][0] = lane (o, 0);
        f.output[k][1] = lane (o, 1);
    }

    inputFilter = input;
    reverbShelf = shelf;
    reverbLowPass = lowPass;
    lfEqFilter = lf;
    hfEqFilter = hf;
    antiAlias[0] = aa0;
    antiAlias[1] = aa1;
    antiAlias[2] = aa2;
    antiAlias[3] = aa3;

    for (int j = 0; j < 4; ++j)
    {
        auto& s = outputFilter.sections[j];
        s.s1[0] = lane (os1[j], 0);
        s.s1[1] = lane (os1[j], 1);
        s.s2[0] = lane (os2[j], 0);
        s.s2[1] = lane (os2[j], 1);
    }

    dcTrackers[0].sum = sum0;
    dcTrackers[1].sum = sum1;
    dcTrackers[2].sum = sum2;
    dcTrackers[3].sum = lane (sumOut, 0);
    dcTrackers[4].sum = lane (sumOut, 1);
    for (auto& tracker : dcTrackers)
        tracker.count += to - from;

    loopCarry = f.carry[to - 1];
}

void Emulator::endFrame() noexcept
{
    for (auto& t : dcTrackers)
    {
        if (t.count != 0)
        {
            t.value = (t.sum / t.count - t.value) * t.rate + t.value;
            t.sum = 0.0;
            t.count = 0;
        }
    }

    // The strobes keep reverbSum up to date incrementally; rebuild it exactly
    // once a frame so rounding never accumulates.
    double sum = 0.0;
    for (int p = 1; p <= 15; ++p)
        sum += (double) heldValues[p];
    reverbSum = sum;

    updatePeakBits();
}
