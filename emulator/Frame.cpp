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
// analogue steps then run as a tight loop with no feedback inside it, which lets
// the serial filter sections run skewed in time, two at once (runAnalogue).
// Every value is computed exactly as if events and steps were interleaved.

#if defined(__GNUC__)
    #define TWK_ALWAYS_INLINE __attribute__ ((always_inline))
#else
    #define TWK_ALWAYS_INLINE
#endif

namespace
{
#if defined(__GNUC__) && ! defined(TWK_NO_VECTOR_EXTENSIONS)
// Two filter lanes side by side; each element is ordinary double arithmetic.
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

// A lane whose sub-step lies outside the call keeps the state it had before.
inline Lanes keepOutside (Lanes updated, Lanes before, bool leftOn, bool rightOn) noexcept
{
    return lanes (lane (leftOn ? updated : before, 0), lane (rightOn ? updated : before, 1));
}

constexpr double eighths[8] = { 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875 }; // (k & 7) x 0.125, exact

constexpr double clampLevel = 13.5; // the analogue stages' signal limit, volts

inline double clampToRails (double v) noexcept
{
    return v < -clampLevel ? -clampLevel : (v > clampLevel ? clampLevel : v);
}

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

    // Values the analogue steps need that only change at strobes are worked out
    // here, once per change: each is the same product or difference the analogue
    // step would form, with the same operands. Sub-step 0 always works them out.
    int changed = strobedReverb | strobedOutput;
    double reverbReturn = 0.0, reverbIn = 0.0, echoValue = 0.0, echoTerm = 0.0;
    double products[6] = {};
    const auto& out0 = outputFilter.sections[0];

    int analogueDone = 0; // sub-steps whose analogue step has run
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
            else
            {
                changed |= performEvent (frameOps[op]);
            }
        }

        if ((changed & strobedReverb) != 0)
        {
            reverbReturn = -0.06404255319148937 * reverbSum;
            reverbIn = reverbReturn - dcTrackers[0].value;
        }

        // Held values change only at strobes and the gains only at frame start, so
        // the tap sums need working out only after a strobe into a slot they read.
        if ((changed & strobedOutput) != 0)
        {
            const double left = -(gains.delays[0] * (double) heldValues[17] + gains.delays[1] * (double) heldValues[19]
                                  + gains.delays[2] * (double) heldValues[21] + gains.delays[3] * (double) heldValues[23]);
            const double right = -(gains.delays[0] * (double) heldValues[18] + gains.delays[1] * (double) heldValues[20]
                                   + gains.delays[2] * (double) heldValues[22] + gains.delays[3] * (double) heldValues[0]);
            echoValue = (double) heldValues[16];
            echoTerm = gains.echo * (echoValue - dcTrackers[2].value);
            products[0] = out0.b0 * left;
            products[1] = out0.b0 * right;
            products[2] = out0.b1 * left;
            products[3] = out0.b1 * right;
            products[4] = out0.b2 * left;
            products[5] = out0.b2 * right;
        }
        changed = strobedNothing;

        f.reverbReturn[k] = reverbReturn;
        f.reverbIn[k] = reverbIn;
        f.echo[k] = echoValue;
        f.echoTerm[k] = echoTerm;
        for (int i = 0; i < 6; ++i)
            f.outputProducts[k][i] = products[i];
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
    g.in = twk::inputGain (smoothed.input);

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
    const TimingProgram& program = *timingRef;
    const auto& events = program.events;

    for (int k = 0; k < 32; ++k)
    {
        for (; next < events.size() && events[next].state < 8 * (k + 1); ++next)
        {
            const auto e = events[next];
            if (e.type > TimingProgram::demuxStrobe || count == (int) std::size (frameOps))
                continue;

            const bool isWrite = e.type == TimingProgram::ramCycle && program.planes.writeHold[e.state] != 0;
            frameOps[count++] = isWrite ? ramWriteOp : e.type;
        }
        frameOpEnds[k] = (uint16_t) count;
    }
}

inline Emulator::StrobeEffect Emulator::performEvent (const uint8_t op) noexcept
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
                return strobedReverb;
            }
            return strobedOutput;
        }

        default: // inputHold is run by runFrame, which first brings the analogue steps up to date
            break;
    }
    return strobedNothing;
}

void Emulator::runAnalogue (int from, int to, const FrameGains& g, FrameScratch& f) noexcept
{
    if (from >= to)
        return;

    // Within a call nothing feeds back: the loop closes only through a conversion,
    // between calls. So the serial sections can run skewed in time, two of them side
    // by side: iteration k runs the reverb shelf on sub-step k with the reverb
    // low-pass on k - 1, the input filter and the mix on k - 1, anti-alias sections
    // 0 and 2 on k - 1 and k - 2, sections 1 and 3 likewise, the LF equaliser on
    // k - 2 with the HF equaliser on k - 3, and the output filter on k. Each lane
    // computes exactly what the section would on its own. The first and last three
    // iterations of a call have lanes outside [from, to); those leave their state
    // untouched, so a call ends with every section through sub-step to - 1.
    Biquad input = inputFilter;

    const Lanes rb0 = lanes (reverbShelf.b0, reverbLowPass.b0), rb1 = lanes (reverbShelf.b1, reverbLowPass.b1),
                ra1 = lanes (reverbShelf.a1, reverbLowPass.a1);
    Lanes rs = lanes (reverbShelf.s, reverbLowPass.s);

    const Biquad& a0 = antiAlias[0];
    const Biquad& a1 = antiAlias[1];
    const Biquad& a2 = antiAlias[2];
    const Biquad& a3 = antiAlias[3];
    const Lanes pb0 = lanes (a0.b0, a2.b0), pb1 = lanes (a0.b1, a2.b1), pb2 = lanes (a0.b2, a2.b2),
                pa1 = lanes (a0.a1, a2.a1), pa2 = lanes (a0.a2, a2.a2);
    Lanes ps1 = lanes (a0.s1, a2.s1), ps2 = lanes (a0.s2, a2.s2);
    const Lanes qb0 = lanes (a1.b0, a3.b0), qb1 = lanes (a1.b1, a3.b1), qb2 = lanes (a1.b2, a3.b2),
                qa1 = lanes (a1.a1, a3.a1), qa2 = lanes (a1.a2, a3.a2);
    Lanes qs1 = lanes (a1.s1, a3.s1), qs2 = lanes (a1.s2, a3.s2);

    const Lanes eb0 = lanes (lfEqFilter.b0, hfEqFilter.b0), eb1 = lanes (lfEqFilter.b1, hfEqFilter.b1),
                ea1 = lanes (lfEqFilter.a1, hfEqFilter.a1);
    Lanes es = lanes (lfEqFilter.s, hfEqFilter.s);

    Lanes ob0[4], ob1[4], ob2[4], oa1[4], oa2[4], os1[4], os2[4];
    for (int j = 0; j < 4; ++j)
    {
        const auto& sec = outputFilter.sections[j];
        ob0[j] = lanes (sec.b0, sec.b0);
        ob1[j] = lanes (sec.b1, sec.b1);
        ob2[j] = lanes (sec.b2, sec.b2);
        oa1[j] = lanes (sec.a1, sec.a1);
        oa2[j] = lanes (sec.a2, sec.a2);
        os1[j] = lanes (sec.s1[0], sec.s1[1]);
        os2[j] = lanes (sec.s2[0], sec.s2[1]);
    }

    // Every tracker subtracts its value as it stood at frame start.
    const double dc1 = dcTrackers[1].value;
    const Lanes dcOut = lanes (dcTrackers[3].value, dcTrackers[4].value);
    double sum0 = dcTrackers[0].sum, sum1 = dcTrackers[1].sum, sum2 = dcTrackers[2].sum;
    Lanes sumOut = lanes (dcTrackers[3].sum, dcTrackers[4].sum);

    const double gRev = g.reverb;
    const Lanes gOut = lanes (g.out, g.out);

    // What one lane hands to the other between iterations.
    double shelfOut = 0.0; // reverb shelf output of sub-step k - 1
    double aa1Out = 0.0;   // anti-alias section 1 output of k - 2
    double lfOut = 0.0;    // LF equaliser output of k - 3

    auto iteration = [&] (const int k, const bool edge) TWK_ALWAYS_INLINE {
        // Lane d works on sub-step k - d; at the edges of the call some are outside it.
        const bool on0 = ! edge || k < to;
        const bool on1 = ! edge || (k - 1 >= from && k - 1 < to);
        const bool on2 = ! edge || (k - 2 >= from && k - 2 < to);
        const bool on3 = ! edge || k - 3 >= from;

        // Reverb return: shelf on k, low-pass on k - 1.
        double rIn = 0.0;
        if (on0)
        {
            sum0 += f.reverbReturn[k];
            sum2 += f.echo[k];
            rIn = f.reverbIn[k];
        }
        const Lanes rsBefore = rs;
        const Lanes revIn = lanes (rIn, shelfOut);
        const Lanes revOut = rb0 * revIn + rs;
        rs = rb1 * revIn - ra1 * revOut;
        if (edge)
            rs = keepOutside (rs, rsBefore, on0, on1);
        shelfOut = lane (revOut, 0);

        // Input filter and mix on k - 1, then the anti-alias sections.
        double s = 0.0;
        if (on1)
        {
            const double y2 = lane (revOut, 1);
            sum1 += y2;
            const double yA = input.process (f.x[k - 1]);
            const double n = (0.5 * yA + gRev * (y2 - dc1)) + f.echoTerm[k - 1];
            s = n > clampLevel ? -clampLevel : (n < -clampLevel ? clampLevel : -n);
        }

        const Lanes ps1Before = ps1, ps2Before = ps2, qs1Before = qs1, qs2Before = qs2;
        const Lanes pIn = lanes (s, aa1Out);
        const Lanes pOut = pb0 * pIn + ps1; // sections 0 (k - 1) and 2 (k - 2)
        ps1 = ps2 + pb1 * pIn - pa1 * pOut;
        ps2 = pb2 * pIn - pa2 * pOut;
        const Lanes qOut = qb0 * pOut + qs1; // sections 1 (k - 1) and 3 (k - 2)
        qs1 = qs2 + qb1 * pOut - qa1 * qOut;
        qs2 = qb2 * pOut - qa2 * qOut;
        if (edge)
        {
            ps1 = keepOutside (ps1, ps1Before, on1, on2);
            ps2 = keepOutside (ps2, ps2Before, on1, on2);
            qs1 = keepOutside (qs1, qs1Before, on1, on2);
            qs2 = keepOutside (qs2, qs2Before, on1, on2);
        }
        aa1Out = lane (qOut, 0);

        // Equalisers: LF on k - 2, HF on k - 3.
        double P = 0.0;
        if (on2)
        {
            P = clampToRails (-2.0 * lane (qOut, 1));
        }
        const Lanes esBefore = es;
        const Lanes eqIn = lanes (P, lfOut);
        const Lanes eqOut = eb0 * eqIn + es;
        es = eb1 * eqIn - ea1 * eqOut;
        if (edge)
            es = keepOutside (es, esBefore, on2, on3);
        lfOut = lane (eqOut, 0);

        if (on3)
        {
            f.carry[k - 3] = clampToRails (lane (eqOut, 1));
        }

        // Output (reconstruction) filter on k, both output lanes at once.
        if (on0)
        {
            // Section 0's input only changes at strobes: its products come ready made.
            const double* products = f.outputProducts[k];
            Lanes x = lanes (products[0], products[1]) + os1[0];
            os1[0] = os2[0] + lanes (products[2], products[3]) - oa1[0] * x;
            os2[0] = lanes (products[4], products[5]) - oa2[0] * x;
            for (int j = 1; j < 4; ++j)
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
    };

    const int steadyFrom = std::min (from + 3, to);
    int k = from;
    for (; k < steadyFrom; ++k)
        iteration (k, true);
    for (; k < to; ++k)
        iteration (k, false);
    for (; k < to + 3; ++k)
        iteration (k, true);

    inputFilter = input;
    reverbShelf.s = lane (rs, 0);
    reverbLowPass.s = lane (rs, 1);
    antiAlias[0].s1 = lane (ps1, 0);
    antiAlias[0].s2 = lane (ps2, 0);
    antiAlias[2].s1 = lane (ps1, 1);
    antiAlias[2].s2 = lane (ps2, 1);
    antiAlias[1].s1 = lane (qs1, 0);
    antiAlias[1].s2 = lane (qs2, 0);
    antiAlias[3].s1 = lane (qs1, 1);
    antiAlias[3].s2 = lane (qs2, 1);
    lfEqFilter.s = lane (es, 0);
    hfEqFilter.s = lane (es, 1);

    for (int j = 0; j < 4; ++j)
    {
        auto& sec = outputFilter.sections[j];
        sec.s1[0] = lane (os1[j], 0);
        sec.s1[1] = lane (os1[j], 1);
        sec.s2[0] = lane (os2[j], 0);
        sec.s2[1] = lane (os2[j], 1);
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
