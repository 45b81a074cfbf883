/*
 * Checks the plugin editor from the outside through the PanelTest fixture: its opening size, its
 * fixed proportions, and how the 1180 x 660 design-space content is scaled to fit. It also covers
 * the peak LEDs and status line redrawn after a timer tick, the unchanging panel face and titles,
 * and the order and bounds of every child widget. Most checks snapshot the content component and
 * compare exact pixel colours, so the colour constants and layout numbers used here must match the
 * painting code. Processor state is changed through a test-access hook or its public fields, and
 * timerCallback is then called by hand so the editor picks the change up.
 */
#include "PanelTestSupport.h"

using namespace twk;
using namespace twktest;

namespace
{
// Indexed by LED number from the top. LED i shows peak bit 3 - i, and the two lowest LEDs share
// green.
const juce::Colour ledColours[] { ledRedColour, ledYellowColour, ledGreenColour, ledGreenColour };

/** Centre of peak LED i ("LIMIT", "-6", "-15", "-30") in the design space. */
juce::Point<int> ledCentre (int i)
{
    // Each LED sits in a 26 x 26 box at x 62, y 352 + 44 i, so its centre adds 13 to each corner
    // coordinate. For example, LED 2 gives (75, 453).
    return { 62 + 13, 352 + 44 * i + 13 };
}

// Status text and colour counts are taken only inside this rectangle. It ends at x 990, left of
// the LOAD PROMS button at x 1004, so the button's pixels never count.
const juce::Rectangle<int> statusArea { 300, 12, 690, 30 };
} // namespace

using EditorTest = PanelTest;

// The content keeps its design size and is scaled by the width ratio, 1003 / 1180, about 0.85.
// Sizes of exactly one and two times the design give scales 1 and 2.
TEST_F (EditorTest, OpensAt1003By561WithThePanelAtScale085)
{
    EXPECT_EQ (editor().getWidth(), 1003);
    EXPECT_EQ (editor().getHeight(), 561);
    EXPECT_EQ (content().getBounds(), juce::Rectangle<int> (0, 0, 1180, 660));
    EXPECT_EQ (content().getTransform(), juce::AffineTransform::scale (1003.0f / 1180.0f));
    EXPECT_TRUE (editor().isResizable());

    editor().setSize (1180, 660);
    EXPECT_EQ (content().getTransform(), juce::AffineTransform::scale (1.0f));
    editor().setSize (2360, 1320);
    EXPECT_EQ (content().getTransform(), juce::AffineTransform::scale (2.0f));
}

TEST_F (EditorTest, KeepsTheProportionsBetweenItsLimits)
{
    auto* constrainer = editor().getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The allowed sizes run from 708 x 396 (0.6 of the design) to 2360 x 1320 (twice the design).
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1180.0 / 660.0);

    struct Case { int w, h, expectedW, expectedH; };
    // 5000 x 5000 clamps to the maximum, 300 x 100 to the minimum, and the design size passes
    // unchanged.
    const Case cases[] { { 5000, 5000, 2360, 1320 }, { 300, 100, 708, 396 }, { 1180, 660, 1180, 660 } };

    for (const auto& c : cases)
    {
        juce::Rectangle<int> bounds (0, 0, c.w, c.h);
        // The four trailing flags mark the bottom and right edges as moving, as in a drag of the
        // lower-right corner, with an empty limits rectangle.
        constrainer->checkBounds (bounds, editor().getBounds(), {}, false, false, true, true);
        EXPECT_EQ (bounds.getWidth(), c.expectedW) << c.w << " x " << c.h;
        EXPECT_EQ (bounds.getHeight(), c.expectedH) << c.w << " x " << c.h;
    }

    // Any drag of the corner ends on the panel's proportions.
    for (auto [w, h] : { std::pair { 1180, 900 }, std::pair { 900, 400 }, std::pair { 2000, 700 } })
    {
        juce::Rectangle<int> bounds (0, 0, w, h);
        constrainer->checkBounds (bounds, editor().getBounds(), {}, false, false, true, true);
        // A tolerance of one unit allows for rounding the ratio to whole pixels.
        EXPECT_NEAR ((double) bounds.getWidth(), bounds.getHeight() * 1180.0 / 660.0, 1.0) << w << " x " << h;
        EXPECT_TRUE (bounds.getWidth() >= 708 && bounds.getWidth() <= 2360) << w << " x " << h;
    }
}

// The sequence ends with 0 again, so LEDs lit by 15 must go dark on the next tick.
TEST_F (EditorTest, TimerLightsEachLedFromItsPeakBit)
{
    // Bit 3 is "LIMIT" (LED 0), down to bit 0, "-30" (LED 3).
    for (int bits : { 0, 8, 4, 2, 1, 15, 0 })
    {
        TarnwickProcessorTestAccess::setPeakBits (*processor, bits);
        editor().timerCallback();
        const auto image = snapshot (content());

        for (int i = 0; i < 4; ++i)
        {
            // For example, bits 4 (binary 0100) lights only LED 1, "-6".
            const auto lit = ((bits >> (3 - i)) & 1) != 0;
            const auto c = ledCentre (i);
            // A lit LED's centre is its colour brightened by 0.2; an unlit one shows the well
            // colour brightened by 0.15.
            EXPECT_EQ (image.getPixelAt (c.x, c.y), lit ? ledColours[i].brighter (0.2f) : wellColour.brighter (0.15f))
                << "bits " << bits << ", LED " << i;
        }
    }
}

TEST_F (EditorTest, LitLedGlowsOverItsWholeArea)
{
    const auto dark = snapshot (content());
    TarnwickProcessorTestAccess::setPeakBits (*processor, 8);
    editor().timerCallback();
    // LED 0's box spans x 62 to 87 and y 352 to 377, with its disc at x 65 to 84. So x 63 lies in
    // the glow ring, x 60 lies outside the box, and y 409 falls in LED 1's box.
    const auto lit = snapshot (content());

    // Inside the 26 x 26 glow, outside the 20 x 20 disc.
    EXPECT_NE (lit.getPixelAt (63, 365), dark.getPixelAt (63, 365));
    EXPECT_EQ (lit.getPixelAt (63, 409), dark.getPixelAt (63, 409)); // "-6" stays dark
    // Outside the LED nothing changes.
    EXPECT_EQ (lit.getPixelAt (60, 365), dark.getPixelAt (60, 365));
}

TEST_F (EditorTest, WholeEditorShowsThePanelScaled)
{
    TarnwickProcessorTestAccess::setPeakBits (*processor, 8);
    editor().timerCallback();
    const auto image = snapshot (editor());
    // Whole-editor coordinates are design coordinates times the scale, truncated. LED 0's centre
    // (75, 365) maps to (63, 310).
    const auto scale = 1003.0f / 1180.0f;
    const auto c = ledCentre (0);
    EXPECT_EQ (image.getPixelAt ((int) ((float) c.x * scale), (int) ((float) c.y * scale)), ledRedColour.brighter (0.2f));
    EXPECT_EQ (image.getPixelAt ((int) ((float) ledCentre (1).x * scale), (int) ((float) ledCentre (1).y * scale)),
               wellColour.brighter (0.15f));
}

TEST_F (EditorTest, StatusLineFollowsTheProcessorAtTheNextTick)
{
    const auto bright = copperColour.brighter (0.2f);

    // Nothing until the first tick.
    auto image = snapshot (content());
    // Before any tick the status area holds neither colour, so the text only appears once
    // timerCallback has run.
    EXPECT_EQ (countExact (image, statusArea, amberColour), 0);
    EXPECT_EQ (countExact (image, statusArea, bright), 0);

    // Without PROMs: the missing images, in brightened copper.
    ASSERT_TRUE (processor->promStatus.startsWith ("missing PROM: "));
    editor().timerCallback();
    image = snapshot (content());
    // The text to find is read back from the processor, so the test doesn't depend on which images
    // are listed as missing.
    const TextPlacement missing { processor->promStatus, 19.0f, statusArea.toFloat(), juce::Justification::centred, true, 1, 0.6f };
    EXPECT_TRUE (showsText (image, missing, bright));
    EXPECT_EQ (countExact (image, statusArea, amberColour), 0);

    // With all three: amber.
    installSyntheticProms();
    ASSERT_TRUE (processor->promStatus.startsWith ("PROMs loaded"));
    editor().timerCallback();
    image = snapshot (content());
    const TextPlacement loaded { processor->promStatus, 19.0f, statusArea.toFloat(), juce::Justification::centred, true, 1, 0.6f };
    EXPECT_TRUE (showsText (image, loaded, amberColour));
    EXPECT_EQ (countExact (image, statusArea, bright), 0);

    // A change in the hash digits alone is a change.
    const auto changed = processor->promStatus.replace ("U15 ", "U15 f");
    // The load flags are left alone, so only the text differs from what the last tick showed.
    processor->promStatus = changed;
    editor().timerCallback();
    EXPECT_TRUE (showsText (snapshot (content()), { changed, 19.0f, statusArea.toFloat(), juce::Justification::centred, true, 1, 0.6f },
                            amberColour));
}

TEST_F (EditorTest, StatusColourFollowsTheFlagsEvenBeforeTheText)
{
    // Text is set to the missing form and shown once. After that no tick is run, so every snapshot
    // below still carries this text.
    processor->promStatus = "missing PROM: ADS-1 modulation  (direct path only)";
    editor().timerCallback();

    // Two of three images: still brightened copper.
    processor->proms = syntheticProms();
    processor->proms.ads1Loaded = false;
    // Without a tick the colour still changes, so the paint reads the load flags directly. A count
    // above 20 pixels shows text is drawn rather than a stray pixel.
    EXPECT_GT (countExact (snapshot (content()), statusArea, copperColour.brighter (0.2f)), 20);
    EXPECT_EQ (countExact (snapshot (content()), statusArea, amberColour), 0);

    processor->proms.ads1Loaded = true;
    EXPECT_GT (countExact (snapshot (content()), statusArea, amberColour), 20);
}

TEST_F (EditorTest, PanelFaceIsTheSameOnEveryPaint)
{
    // Nothing changes between the two snapshots. Sampling every third column of every seventh row
    // is enough to catch a paint that varies.
    const auto first = snapshot (content());
    const auto second = snapshot (content());
    ASSERT_EQ (first.getBounds(), second.getBounds());
    for (int y = 0; y < first.getHeight(); y += 7)
        for (int x = 0; x < first.getWidth(); x += 3)
            ASSERT_EQ (first.getPixelAt (x, y), second.getPixelAt (x, y)) << x << ", " << y;

    // The scan lines sit on even rows only: odd rows show the bare panel colour.
    EXPECT_EQ (first.getPixelAt (5, 3), panelColour);
    // Row 659 is odd, so even the bottom-right corner shows plain panel colour.
    EXPECT_EQ (first.getPixelAt (1170, 659), panelColour);
    // The header rule at y 48 in copper.
    EXPECT_NE (first.getPixelAt (500, 48), first.getPixelAt (500, 47));
}

TEST_F (EditorTest, TitleAndSectionTitlesStandWhereTheLayoutPutsThem)
{
    const auto image = snapshot (content());
    EXPECT_TRUE (showsText (image, { "T A R N W I C K", 30.0f, { 22.0f, 10.0f, 300.0f, 34.0f }, juce::Justification::centredLeft },
                            textColour));
    EXPECT_TRUE (showsText (image, { "PEAK  (dB)", 19.0f, { 28.0f, 318.0f, 146.0f, 22.0f }, juce::Justification::centred, true, 4, 0.8f },
                            textColour));
    EXPECT_TRUE (showsText (image, { "CONVERTER IDLE", 17.0f, { 28.0f, 524.0f, 150.0f, 20.0f }, juce::Justification::centred, true, 4, 0.8f },
                            textColour));

    // Section titles: 12 units in from the frame's left edge, at alpha 0.9 over the section.
    const auto title = TextPlacement { "OUTPUT", 20.0f, { 822.0f, 56.0f, 330.0f, 26.0f }, juce::Justification::centredLeft };
    // The expected blend is built from the pixel in column 819, just left of the title's area at
    // 822, mixed with the text colour at 0.9.
    EXPECT_TRUE (showsText (image, title, textColour.withAlpha (0.9f),
                            [&] (juce::Point<int> p) { return image.getPixelAt (819, p.y).interpolatedWith (textColour, 0.9f); }, 3));
}

TEST_F (EditorTest, WidgetsStackInTheOrderTheyAreBuilt)
{
    // Later children lie in front of earlier ones.
    std::vector<juce::Rectangle<int>> expected { { 34, 92, 134, 184 } };
    // The four LED boxes match ledCentre's geometry.
    for (int i = 0; i < 4; ++i)
        expected.push_back ({ 62, 352 + 44 * i, 26, 26 });
    expected.push_back ({ 214, 92, 100, 116 });
    for (int i = 0; i < 8; ++i)
        expected.push_back ({ 324 + 118 * (i % 4), 92 + 60 * (i / 4), 112, 56 });
    for (auto r : { juce::Rectangle<int> { 226, 222, 110, 160 }, { 366, 222, 110, 160 }, { 506, 222, 110, 160 },
                    { 646, 222, 110, 160 }, { 836, 92, 120, 170 }, { 1018, 92, 120, 170 }, { 836, 296, 302, 58 },
                    { 26, 548, 150, 58 }, { 218, 430, 118, 168 }, { 352, 436, 104, 160 }, { 470, 436, 104, 160 },
                    { 596, 430, 190, 56 }, { 596, 492, 190, 56 }, { 600, 556, 182, 70 }, { 822, 428, 330, 206 },
                    { 1004, 12, 160, 30 } })
        expected.push_back (r);

    // The child count is checked first, so an added or removed widget fails here rather than
    // shifting every later comparison.
    ASSERT_EQ ((size_t) content().getNumChildComponents(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (content().getChildComponent ((int) i)->getBounds(), expected[i]) << "child " << i;

    // The last child built is the button in the top-right corner.
    auto* button = dynamic_cast<juce::TextButton*> (content().getChildComponent ((int) expected.size() - 1));
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "LOAD PROMS...");
}
