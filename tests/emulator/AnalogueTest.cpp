#include "Emulator.h"
#include "EmulatorRig.h"
#include "SyntheticProms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
// No timing program: no conversion, read or strobe, only the analogue stages run.
std::unique_ptr<Emulator> makeEmulator (const PromSet& proms, const Emulator::Parameters& p = {})
{
    return twktest::makeEmulator (48000.0, proms, p);
}

PromSet emptyProms()
{
    PromSet proms;
    proms.u15Loaded = proms.u35Loaded = proms.ads1Loaded = true;
    return proms;
}

void runFrames (Emulator& e, int frames, float level = 0.0f)
{
    const float in[5] = { level, level, level, level, level };
    float out[8];
    for (int i = 0; i < frames; ++i)
        e.runFrame (in, out);
}
} // namespace

TEST (Analogue, PotentiometerLaw)
{
    struct Case
    {
        double p, Rp, RL, expected;
    };
    const Case cases[] = {
        { 0.0, 50000, 47000, 0.0 },     { -0.3, 50000, 47000, 0.0 }, { 1.0, 50000, 47000, 1.0 },
        { 1.7, 50000, 47000, 1.0 },     { 0.5, 50000, 47000, 0.3949579831932773 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (twk::pot (c.p, c.Rp, c.RL), c.expected) << "p = " << c.p;

    // The delay gain at half rotation, as the frame forms it.
    EXPECT_EQ (twk::pot (0.5, 50000, 47000) * 0.17446808510638298, 0.06890756302521009);
    EXPECT_EQ (-(twk::pot (1.0, 25000, 37400) * 4.010695187165775), -4.010695187165775);
}

TEST (Analogue, EqualiserRules)
{
    // LF 1 (R = 0) and anything with R <= 1 ohm use the coefficients of R = 1.
    for (double lf : { 1.0, 0.99999 })
    {
        Emulator::FirstOrder f;
        Emulator::applyLfRule (f, lf);
        EXPECT_EQ (f.b0, 0.9999602481659299);
        EXPECT_EQ (f.b1, 0.9081277871998458);
        EXPECT_EQ (f.a1, 0.9081675390339159);
    }

    // LF 0: 24000 / (50000 + 24000) at DC, unity at half the sample rate.
    Emulator::FirstOrder lf0;
    Emulator::applyLfRule (lf0, 0.0);
    EXPECT_NEAR ((lf0.b0 + lf0.b1) / (1 + lf0.a1), 24000.0 / 74000.0, 1e-12);
    EXPECT_NEAR ((lf0.b0 - lf0.b1) / (1 - lf0.a1), 1.0, 1e-12);

    Emulator::FirstOrder hf1;
    Emulator::applyHfRule (hf1, 1.0);
    EXPECT_EQ (hf1.b0, 0.598116169544741);
    EXPECT_EQ (hf1.b1, -0.2056514913657771);
    EXPECT_EQ (hf1.a1, -0.6075353218210361);

    // HF 0 keeps unity gain at DC and levels out at 100 / (R + 200) of it.
    Emulator::FirstOrder hf0;
    Emulator::applyHfRule (hf0, 0.0);
    EXPECT_NEAR ((hf0.b0 + hf0.b1) / (1 + hf0.a1), 1.0, 1e-12);
    EXPECT_NEAR ((hf0.b0 - hf0.b1) / (1 - hf0.a1), 100.0 / 50200.0, 1e-12);
}

TEST (Analogue, EqualisersRecomputedOnlyAfterMovingMoreThan1e6)
{
    Emulator::Parameters p;
    p.lfEq = 0.5f;
    p.hfEq = 0.25f;
    auto e = makeEmulator (emptyProms(), p);

    Emulator::FirstOrder lfAtHalf, hfAtQuarter;
    Emulator::applyLfRule (lfAtHalf, 0.5);
    Emulator::applyHfRule (hfAtQuarter, 0.25);
    ASSERT_EQ (e->lfEqFilter.b0, lfAtHalf.b0);

    // 2e-4 away moves the smoothed value by about 8.3e-7 per frame.
    e->params.lfEq = 0.5f + 2e-4f;
    e->params.hfEq = 0.25f - 2e-4f;
    runFrames (*e, 1);
    EXPECT_NE (e->smoothed.lfEq, 0.5);
    EXPECT_EQ (e->lastLf, 0.5);
    EXPECT_EQ (e->lfEqFilter.b0, lfAtHalf.b0);
    EXPECT_EQ (e->lfEqFilter.a1, lfAtHalf.a1);
    EXPECT_EQ (e->lastHf, 0.25);
    EXPECT_EQ (e->hfEqFilter.b0, hfAtQuarter.b0);

    runFrames (*e, 1); // now more than 1e-6 from where the coefficients were made
    EXPECT_EQ (e->lastLf, e->smoothed.lfEq);
    Emulator::FirstOrder lfNow;
    Emulator::applyLfRule (lfNow, e->smoothed.lfEq);
    EXPECT_EQ (e->lfEqFilter.b0, lfNow.b0);
    EXPECT_NE (e->lfEqFilter.b0, lfAtHalf.b0);
    EXPECT_EQ (e->lastHf, e->smoothed.hfEq);
}

TEST (Analogue, InputGainAtTheConverter)
{
    // At DC the converter input is the input times gIn: the input filter, anti-alias
    // filter and HF equaliser pass DC at unity, and the half weight of the mix, the
    // inverting clamp and the -2 after the anti-alias filter cancel. The LF
    // equaliser passes 24000 / (R + 24000), R = 1 ohm at LF 1 and 50 kohm at LF 0.
    struct Case
    {
        float input, lf;
        double gain;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, -4.010695187165775 * 24000.0 / 24001.0 },
        { 1.0f, 0.0f, -4.010695187165775 * 24000.0 / 74000.0 },
        { 0.5f, 1.0f, -(twk::pot (0.5, 25000, 37400) * 4.010695187165775) * 24000.0 / 24001.0 },
    };
    for (const auto& c : cases)
    {
        Emulator::Parameters p;
        p.input = c.input;
        p.lfEq = c.lf;
        auto e = makeEmulator (emptyProms(), p);
        runFrames (*e, 1000, 0.1f);
        EXPECT_NEAR (e->loopCarry, (double) 0.1f * c.gain, 1e-9) << c.input << " " << c.lf;
    }

    // Input level 0 gives a gain of -0.0: nothing reaches the converter.
    Emulator::Parameters p;
    p.input = 0.0f;
    auto e = makeEmulator (emptyProms(), p);
    runFrames (*e, 50, 1.0f);
    EXPECT_EQ (e->loopCarry, 0.0);
}

TEST (Analogue, DryOutputSilentWhileFiltersRun)
{
    for (bool mixed : { true, false })
    {
        SCOPED_TRACE (mixed);
        Emulator::Parameters p;
        p.outputMixed = mixed;
        auto e = makeEmulator (twktest::syntheticProms(), p);

        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-2.0f, 2.0f);
        float in[5] = {}, out[8];
        float loudest = 0.0f;
        bool anyNegativeZero = false;
        for (int frame = 0; frame < 1200; ++frame)
        {
            in[0] = in[4];
            for (int i = 1; i < 5; ++i)
                in[i] = noise (rng);
            e->runFrame (in, out);
            for (float v : out)
            {
                loudest = std::max (loudest, std::fabs (v));
                anyNegativeZero |= v == 0.0f && std::signbit (v);
            }
        }

        // The output filter and its trackers run either way.
        EXPECT_NE (e->outputFilter.sections[3].s1[0], 0.0);
        EXPECT_NE (e->outputFilter.sections[3].s1[1], 0.0);
        EXPECT_NE (e->dcTrackers[3].value, 0.0);
        EXPECT_NE (e->dcTrackers[4].value, 0.0);
        if (mixed)
        {
            EXPECT_GT (loudest, 0.01f);
        }
        else
        {
            EXPECT_EQ (loudest, 0.0f);
            EXPECT_FALSE (anyNegativeZero);
        }
    }
}

TEST (Analogue, DcTrackersSettleToTheMean)
{
    // Held values stand still without a timing program, so the reverb return, the
    // echo tap and the left audition sum are constant steps into trackers 0, 2 and 3.
    Emulator::Parameters p;
    p.delays[0] = 1.0f;
    auto e = makeEmulator (emptyProms(), p);
    e->heldValues[1] = -10.0f;
    e->reverbSum = -10.0;
    e->heldValues[16] = 1.0f;
    e->heldValues[17] = 1.0f;

    const double reverbReturn = -0.06404255319148937 * -10.0;
    const double leftAudition = -0.17446808510638298; // -(g1 x 1 V) at Delays 1 2 full up

    int done = 0;
    for (int n : { 1, 100, 16000 })
    {
        runFrames (*e, n - done);
        done = n;
        SCOPED_TRACE (n);
        const auto& t = e->dcTrackers;
        EXPECT_NEAR (t[0].value, reverbReturn * (1 - std::pow (1 - t[0].rate, n)), 1e-12);
        EXPECT_NEAR (t[2].value, 1.0 * (1 - std::pow (1 - t[2].rate, n)), 1e-12);
        EXPECT_EQ (t[0].count, 0);
        EXPECT_EQ (t[0].sum, 0.0);
    }
    // The output filter delays the step by a few sub-steps; long after, the mean is reached.
    EXPECT_NEAR (e->dcTrackers[3].value, leftAudition, 1e-12);
    EXPECT_NEAR (e->dcTrackers[0].value / reverbReturn, 0.99986, 1e-5);
}
