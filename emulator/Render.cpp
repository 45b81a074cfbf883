#include "Emulator.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TWK_RESAMPLER_SSE2 1
#else
 #define TWK_RESAMPLER_SSE2 0
#endif

namespace
{
constexpr double unitRate = 64000.0; // four samples per 16 kHz frame
constexpr int weightChunk = 64;       // kernel weights worked out ahead of each stretch of the sum

/** Modified Bessel function of the first kind, order 0, by its power series. */
double besselI0 (double x)
{
    const double q = (x / 2.0) * (x / 2.0);
    double term = q;
    double sum = 1.0 + q;

    if (term < 1e-12 * sum)
        return sum;

    for (int k = 2; k <= 39; ++k)
    {
        const double r = x / (2.0 * k);
        term = term * (r * r);
        sum = sum + term;

        if (term < 1e-12 * sum)
            break;
    }

    return sum;
}

int64_t nextPowerOfTwo (int64_t n)
{
    int64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

/** Per-call constants of one resampler's kernel lookup; the same values the
    lookup would compute each time, hoisted out of the inner loop. */
struct KernelReader
{
    explicit KernelReader (const Emulator::SincKernel& k) noexcept
        : table (k.table.data()),
          halfLength (k.halfLength),
          steps (static_cast<double> (k.steps)),
          scale (static_cast<double> (k.steps) / k.halfLength)
    {
    }

    float weight (double tau) const noexcept
    {
        const double u = tau * scale;
        if (! (u < steps))
            return 0.0f;

        const int i = static_cast<int> (u);
        const float f = static_cast<float> (u - i);
        return table[i] + (table[i + 1] - table[i]) * f;
    }

    /** (weight x g) for the taps j0, j0 + 1, ... at distance |centre - j| x period. */
    void weightsTimesG (double centre, int64_t j0, double period, float g, int count, float* out) const noexcept
    {
        // j counts in double exactly (it stays far below 2^53).
        double j = static_cast<double> (j0);
        int n = 0;

#if TWK_RESAMPLER_SSE2
        // Four taps at a time, each lane doing exactly the operations of weight().
        const __m128d c = _mm_set1_pd (centre);
        const __m128d p = _mm_set1_pd (period);
        const __m128d s = _mm_set1_pd (scale);
        const __m128d limit = _mm_set1_pd (steps);
        const __m128d absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        const __m128 gv = _mm_set1_ps (g);
        __m128d ja = _mm_set_pd (j + 1.0, j);

        for (; n + 4 <= count; n += 4)
        {
            const __m128d jb = _mm_add_pd (ja, _mm_set1_pd (2.0));
            const __m128d ua = _mm_mul_pd (_mm_mul_pd (_mm_and_pd (_mm_sub_pd (c, ja), absMask), p), s);
            const __m128d ub = _mm_mul_pd (_mm_mul_pd (_mm_and_pd (_mm_sub_pd (c, jb), absMask), p), s);
            ja = _mm_add_pd (ja, _mm_set1_pd (4.0));

            // Beyond the table the weight is 0; clamping keeps the index inside it.
            const __m128 inside = _mm_shuffle_ps (_mm_castpd_ps (_mm_cmplt_pd (ua, limit)),
                                                  _mm_castpd_ps (_mm_cmplt_pd (ub, limit)), _MM_SHUFFLE (2, 0, 2, 0));
            const __m128d ca = _mm_min_pd (ua, limit);
            const __m128d cb = _mm_min_pd (ub, limit);
            const __m128i ia = _mm_cvttpd_epi32 (ca);
            const __m128i ib = _mm_cvttpd_epi32 (cb);
            const __m128 f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (ca, _mm_cvtepi32_pd (ia))),
                                            _mm_cvtpd_ps (_mm_sub_pd (cb, _mm_cvtepi32_pd (ib))));

            const int i0 = _mm_cvtsi128_si32 (ia);
            const int i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (ia, 1));
            const int i2 = _mm_cvtsi128_si32 (ib);
            const int i3 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (ib, 1));
            const __m128 t0 = _mm_set_ps (table[i3], table[i2], table[i1], table[i0]);
            const __m128 t1 = _mm_set_ps (table[i3 + 1], table[i2 + 1], table[i1 + 1], table[i0 + 1]);

            const __m128 w = _mm_and_ps (_mm_add_ps (t0, _mm_mul_ps (_mm_sub_ps (t1, t0), f)), inside);
            _mm_storeu_ps (out + n, _mm_mul_ps (w, gv));
        }

        j += static_cast<double> (n);
#endif

        for (; n < count; ++n, j += 1.0)
            out[n] = weight (std::fabs (centre - j) * period) * g;
    }

    const float* table;
    double halfLength;
    double steps;
    double scale;
};

// std::floor and std::ceil for the window bounds without a library call; exact for
// any value that fits the 64-bit counters.
int64_t floorToInt (double x) noexcept
{
    const auto i = static_cast<int64_t> (x);
    return x < static_cast<double> (i) ? i - 1 : i;
}

int64_t ceilToInt (double x) noexcept
{
    const auto i = static_cast<int64_t> (x);
    return x > static_cast<double> (i) ? i + 1 : i;
}

/** The window of FIFO samples under the kernel for the next output sample. */
struct Window
{
    double centre;
    int64_t first;
    int64_t last; // inclusive; first > last means an empty window
};

/** Readiness and window of one resampling step; false when not ready. */
bool findWindow (int64_t readCount, int64_t writeCount, int mask, double inRate, double outRate,
                 double timeOffset, double T, Window& window) noexcept
{
    const double t = static_cast<double> (readCount) / outRate - timeOffset;

    if (! (static_cast<double> (writeCount - 1) > (t + T) * inRate))
        return false;

    const int64_t jLo = ceilToInt ((t - T) * inRate);
    const int64_t jHi = floorToInt ((t + T) * inRate);
    const int64_t size = static_cast<int64_t> (mask) + 1;
    const int64_t jStart = std::max ({ jLo, writeCount - size, int64_t { 0 } });

    window.centre = t * inRate;
    window.first = jStart;
    window.last = (jHi < jStart || writeCount <= jStart) ? jStart - 1 : std::min (jHi, writeCount - 1);
    return true;
}

/** One resampling step: hands (weight x g, FIFO index) for each sample under the kernel,
    in order, to accumulate, then advances the read count. False, changing nothing, when
    the step is not ready. */
template <typename Resampler, typename Accumulate>
bool resampleStep (Resampler& rs, Accumulate&& accumulate) noexcept
{
    const KernelReader kernel (*rs.kernel);

    Window window;
    if (! findWindow (rs.readCount, rs.writeCount, rs.mask, rs.inRate, rs.outRate, rs.timeOffset,
                      kernel.halfLength, window))
        return false;

    const double period = 1.0 / rs.inRate;
    const auto g = static_cast<float> (period);
    float weights[weightChunk];

    for (int64_t j0 = window.first; j0 <= window.last; j0 += weightChunk)
    {
        const int count = static_cast<int> (std::min<int64_t> (weightChunk, window.last - j0 + 1));
        kernel.weightsTimesG (window.centre, j0, period, g, count, weights);

        for (int n = 0; n < count; ++n)
            accumulate (weights[n], (j0 + n) & rs.mask);
    }

    ++rs.readCount;
    return true;
}
} // namespace

void Emulator::designKernel (SincKernel& kernel, double fc, double T)
{
    kernel.cutoff = fc;
    kernel.halfLength = T;

    const int N = kernel.steps;
    kernel.table.resize (static_cast<size_t> (N) + 2);

    const double i0Beta = besselI0 (9.0); // Kaiser window, beta = 9
    const double pi = 3.14159265358979323846;

    for (int i = 0; i <= N + 1; ++i)
    {
        const double t = (i * T) / N;
        const double v = (2.0 * fc) * t;
        const double s = v < 1e-12 ? 1.0 : std::sin (pi * v) / (pi * v);

        double w = 0.0;
        const double x = t / T;
        if (! (x >= 1.0))
            w = besselI0 (9.0 * std::sqrt (1.0 - x * x)) / i0Beta;

        kernel.table[static_cast<size_t> (i)] = static_cast<float> (((s * 2.0) * fc) * w);
    }
}

void Emulator::prepare (double fs)
{
    sampleRate = fs;

    // Fixed analogue sections, designed by the bilinear transform at 1024000/s.
    auto setBiquad = [] (Biquad& f, double b0, double b1, double b2, double a1, double a2) {
        f.b0 = b0;
        f.b1 = b1;
        f.b2 = b2;
        f.a1 = a1;
        f.a2 = a2;
    };
    auto setFirstOrder = [] (FirstOrder& f, double b0, double b1, double a1) {
        f.b0 = b0;
        f.b1 = b1;
        f.a1 = a1;
    };

    setBiquad (inputFilter, 0.002315089272694244, 0.004630178545388488, 0.002315089272694244,
               -1.9252482149530625, 0.9345085720438396);
    setFirstOrder (reverbShelf, 0.998274481654289, -0.9948234449628669, -0.9930979266171558);
    setFirstOrder (reverbLowPass, 0.03671742939401191, 0.011523885239701444, -0.9517586853662866);
    setBiquad (antiAlias[0], 0.33498742256599606, -0.6662132725716551, 0.33498742256599606,
               -1.9439401122810063, 0.9477016848413432);
    setBiquad (antiAlias[1], 0.48628130711952194, -0.9656515942255253, 0.48628130711952194,
               -1.9711589740804298, 0.9780699940939482);
    setBiquad (antiAlias[2], 0.23686680811257588, -0.46538776499409995, 0.23686680811257588,
               -1.9860239087872962, 0.9943697600183479);
    // A first-order low-pass written as a biquad: the extra pole and zero cancel at z = -1.
    setBiquad (antiAlias[3], 0.018891535753538267, 0.037783071507076535, 0.018891535753538267,
               0.037783071507076535, -0.9622169284929234);

    for (int k = 0; k < 4; ++k)
    {
        auto& section = outputFilter.sections[k];
        const auto& source = antiAlias[k];
        section.b0 = source.b0;
        section.b1 = source.b1;
        section.b2 = source.b2;
        section.a1 = source.a1;
        section.a2 = source.a2;
        section.s1[0] = section.s1[1] = 0.0;
        section.s2[0] = section.s2[1] = 0.0;
    }

    // 1 - exp (-1 / (tau x 16000)) for tau = 0.1128 s, 0.235 s (twice) and 0.0229 s (twice).
    const double trackerRates[5] = { 0.0005539245413080929, 0.0002659220832619269, 0.0002659220832619269,
                                     0.0027261251309474988, 0.0027261251309474988 };
    for (int k = 0; k < 5; ++k)
    {
        dcTrackers[k].value = 0.0;
        dcTrackers[k].rate = trackerRates[k];
        dcTrackers[k].sum = 0.0;
        dcTrackers[k].count = 0;
    }

    frameSmoothing = 0.99584200184511; // exp (-1 / (0.015 x 16000))

    // Input high-pass with a 0.1175 s time constant (corner about 1.35 Hz).
    const double K = (2.0 * fs) * 0.1175;
    inputHighPass.b0 = K / (K + 1.0);
    inputHighPass.b1 = -K / (K + 1.0);
    inputHighPass.a1 = (1.0 - K) / (K + 1.0);

    setEqualisersFromSmoothed();

    hostSmoothing = std::exp (-1.0 / (0.015 * fs));

    // Twelve sinc zero crossings each side, capped at 20 kHz / 0.3 ms.
    double fc = 0.45 * fs;
    double T;
    if (fc > 20000.0)
    {
        fc = 20000.0;
        T = 0.0003;
    }
    else
    {
        T = 12.0 / (2.0 * fc);
    }

    designKernel (inputKernel, fc, T);
    designKernel (outputKernel, fc, T);

    // Both kernels' half-lengths, two host samples and five 64 kHz periods (one frame group).
    latencySamples = static_cast<int> (std::ceil ((2.0 / fs + ((T + T) + 7.8125e-5)) * fs));

    {
        auto& rs = inputResampler;
        rs.inRate = fs;
        rs.outRate = unitRate;
        rs.timeOffset = 0.0;
        rs.kernel = &inputKernel;
        const auto P = nextPowerOfTwo (2 * static_cast<int64_t> (std::ceil (((fs / unitRate) * 4.0 + (T + T) * fs) + 64.0)));
        rs.fifo.assign (static_cast<size_t> (P), 0.0f);
        rs.writeCount = 0;
        rs.readCount = 0;
        rs.mask = static_cast<int> (P - 1);
    }

    {
        auto& rs = outputResampler;
        rs.inRate = unitRate;
        rs.outRate = fs;
        rs.timeOffset = latencySamples / fs;
        rs.kernel = &outputKernel;
        const auto P = nextPowerOfTwo (2 * static_cast<int64_t> (std::ceil (((T + T) * unitRate + (unitRate / fs) * 4.0) + 64.0)));
        rs.fifoL.assign (static_cast<size_t> (P), 0.0f);
        rs.fifoR.assign (static_cast<size_t> (P), 0.0f);
        rs.writeCount = 0;
        rs.readCount = 0;
        rs.mask = static_cast<int> (P - 1);
    }

    frameInput.assign (64, 0.0f);
    frameInputCount = 0;

    directDelay.assign (static_cast<size_t> (latencySamples) + 1, 0.0f);
    directWritePos = 0;
}

bool Emulator::stepInputResampler (float& value) noexcept
{
    const float* fifo = inputResampler.fifo.data();
    float sum = 0.0f;

    if (! resampleStep (inputResampler, [&] (float weight, int64_t index) { sum = sum + weight * fifo[index]; }))
        return false;

    value = sum;
    return true;
}

bool Emulator::stepOutputResampler (float& left, float& right) noexcept
{
    const float* fifoL = outputResampler.fifoL.data();
    const float* fifoR = outputResampler.fifoR.data();
    float sumL = 0.0f;
    float sumR = 0.0f;

    // One loop over the window: both sides share each weight.
    if (! resampleStep (outputResampler, [&] (float weight, int64_t index) {
            sumL = sumL + weight * fifoL[index];
            sumR = sumR + weight * fifoR[index];
        }))
        return false;

    left = sumL;
    right = sumR;
    return true;
}

void Emulator::render (const float* in, float* outL, float* outR, int numSamples)
{
    outputGain = std::pow (10.0, static_cast<double> (params.outputTrimDb) / 20.0);

    const double c = hostSmoothing;
    const double gain = outputGain;
    const int ringLength = static_cast<int> (directDelay.size());

    // Beyond the analogue stages' 13.5 V swing the output sits at the rail.
    auto outputStage = [gain] (float wet, double direct) {
        const double s = static_cast<double> (wet) + direct;
        double v;
        if (s < -13.5)
            v = -5.4;
        else if (s > 13.5)
            v = 5.4;
        else
            v = s / 2.5;
        return static_cast<float> (v * gain);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        smoothed.input = static_cast<double> (params.input) * (1.0 - c) + c * smoothed.input;
        smoothed.direct = static_cast<double> (params.direct) * (1.0 - c) + c * smoothed.direct;

        // A NaN or infinite sample (a faulty driver or host) enters as silence: once in the
        // filters' state it would stay there for good.
        const float sample = std::isfinite (in[i]) ? in[i] : 0.0f;
        const double x = static_cast<double> (sample) * 2.5;
        const double y = inputHighPass.process (x);

        directDelay[static_cast<size_t> (directWritePos)] = static_cast<float> (y);
        if (++directWritePos >= ringLength)
            directWritePos = 0;
        const double d = static_cast<double> (directDelay[static_cast<size_t> (directWritePos)]);

        const double gIn = twk::inputGain (smoothed.input);
        const double gDir = -(twk::pot (smoothed.direct, 50000.0, 47000.0) * 0.5106382978723404);
        const double direct = (d * gIn) * gDir;

        {
            auto& rs = inputResampler;
            rs.fifo[static_cast<size_t> (rs.writeCount & rs.mask)] = static_cast<float> (y);
            ++rs.writeCount;
        }

        if (allPromsLoaded)
        {
            float value;
            while (stepInputResampler (value))
            {
                frameInput[static_cast<size_t> (frameInputCount)] = value;
                if (++frameInputCount < 5)
                    continue;

                float frameOut[8];
                runFrame (frameInput.data(), frameOut);

                auto& rs = outputResampler;
                for (int n = 0; n < 4; ++n)
                {
                    const auto index = static_cast<size_t> ((rs.writeCount + n) & rs.mask);
                    rs.fifoL[index] = frameOut[2 * n];
                    rs.fifoR[index] = frameOut[2 * n + 1];
                }
                rs.writeCount += 4;

                frameInput[0] = frameInput[4];
                frameInputCount = 1;
            }
        }

        float wetL = 0.0f;
        float wetR = 0.0f;
        stepOutputResampler (wetL, wetR); // untouched, so silent, when the step is not ready

        outL[i] = outputStage (wetL, direct);
        outR[i] = outputStage (wetR, direct);
    }

    for (int k = 0; k < 16; ++k)
        tapModulation[k].store (static_cast<uint8_t> (modOffsets[k] & 0xff), std::memory_order_relaxed);
}
