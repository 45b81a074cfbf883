/*
 * Checks the panel's stations (the bank station, eight program stations and the two-position
 * switches). Each one is found by its exact design bounds, then driven through parameters or
 * synthetic mouse events and read back from snapshot pixels. The LED helper reads one centre pixel
 * and accepts only the lit or dark colour. The text helper rebuilds the placements a station is
 * expected to draw. The program value spans two banks of eight: bit 3 picks the bank and bits 0 to
 * 2 the station.
 */
#include "PanelTestSupport.h"

using namespace twk;
using namespace twktest;

namespace
{
const juce::Rectangle<int> bankStationBounds { 214, 92, 100, 116 };
const juce::Rectangle<int> outputModeSwitchBounds { 836, 296, 302, 58 };

juce::Rectangle<int> programStationBounds (int i)
{
    // Four stations per row, 118 apart, with rows 60 apart: station 5 sits at (442, 152).
    return { 324 + 118 * (i % 4), 92 + 60 * (i / 4), 112, 56 };
}

/** The LED square of a station that is not pressed: 12 x 12, centred in the 16-unit
    strip at the left of the body reduced by 8, 4. */
juce::Point<int> ledCentre (juce::Component& station)
{
    const auto innerHeight = station.getHeight() - 12;
    // For a 56-high station the inner height is 44, so the centre is (18, 6 + 16 + 6) = (18, 28)
    // and the LED spans rows 22 to 34.
    return { 18, 6 + (innerHeight - 12) / 2 + 6 };
}

bool ledLit (juce::Component& station, juce::Colour ledColour = amberColour)
{
    const auto c = ledCentre (station);
    const auto pixel = snapshot (station).getPixelAt (c.x, c.y);
    // A lit LED is amber brightened by 0.25 and a dark one the well brightened by 0.15; any other
    // pixel adds a failure and counts as dark.
    if (pixel == ledColour.brighter (0.25f))
        return true;
    EXPECT_EQ (pixel, wellColour.brighter (0.15f)) << "the LED is neither lit nor dark";
    return false;
}

/** The station shows these texts, in full text colour when lit and at alpha 0.75 over
    the body when not; the sub-caption is dim. */
testing::AssertionResult showsTexts (juce::Component& station, const juce::String& caption,
                                     const juce::String& subCaption, bool lit)
{
    const auto image = snapshot (station);
    // The text area starts at x 32 and ends 10 units before the right edge.
    const auto w = (float) station.getWidth() - 42.0f;
    const auto innerHeight = (float) station.getHeight() - 12.0f;

    const auto captionColour = lit ? textColour : textColour.withAlpha (0.75f);
    // The body's gradient runs top to bottom: the gap left of the text shows it in every row.
    const auto expected = [&] (juce::Point<int> p)
    {
        // Unlit text is 75% text colour and 25% body, sampled at column 29 of the same row, which
        // lies left of the text area at 32.
        return lit ? textColour : image.getPixelAt (29, p.y).interpolatedWith (textColour, 0.75f);
    };
    // The blend over the gradient may differ from the interpolation by rounding, so unlit text
    // allows 2 per channel.
    const auto tolerance = lit ? 0 : 2;

    if (subCaption.isEmpty())
    {
        // With no sub-caption the caption gets up to two fitted lines: a 56-high station has inner
        // height 44, 0.62 x 44 = 27.28, so it is capped at 22 points.
        const TextPlacement t { caption, juce::jmin (0.62f * innerHeight, 22.0f), { 32.0f, 6.0f, w, innerHeight },
                                juce::Justification::centredLeft, true, 2, 0.7f };
        return showsText (image, t, captionColour, expected, tolerance);
    }

    // The caption takes the top 55% of the inner height and the sub-caption the rest; for a
    // 58-high switch that is 25.3 and 20.7 units.
    const auto captionHeight = 0.55f * innerHeight;
    const TextPlacement top { caption, 20.0f, { 32.0f, 6.0f, w, captionHeight }, juce::Justification::bottomLeft, true, 1, 0.7f };
    const TextPlacement bottom { subCaption, 16.0f, { 32.0f, 6.0f + captionHeight, w, innerHeight - captionHeight },
                                 juce::Justification::topLeft, true, 2, 0.8f };

    auto result = showsText (image, top, captionColour, expected, tolerance);
    if (! result)
        return result;
    // The sub-caption is always dim and checked exactly, whether the station is lit or not.
    return showsText (image, bottom, dimColour);
}
} // namespace

using StationTest = PanelTest;

TEST_F (StationTest, ProgramCallbackShowsTheBankAndItsPrograms)
{
    struct Case { int program; const char* bank; const char* bankLine; bool bankLit; };
    // Programs 8 to 15 form bank II, whose station is lit; programs 0 to 7 leave it dark.
    const Case cases[] { { 1, "BANK I", "rooms, combs", false },
                         { 9, "BANK II", "clusters, repeats", true },
                         { 0, "BANK I", "rooms, combs", false },
                         { 15, "BANK II", "clusters, repeats", true } };

    for (const auto& c : cases)
    {
        setValue (ParamIDs::program, (float) c.program);

        auto& bank = childAt (bankStationBounds);
        EXPECT_TRUE (showsTexts (bank, c.bank, c.bankLine, c.bankLit)) << "program " << c.program;
        EXPECT_EQ (ledLit (bank), c.bankLit) << "program " << c.program;

        for (int i = 0; i < 8; ++i)
        {
            auto& station = childAt (programStationBounds (i));
            // The low three bits pick the lit station, and bit 3 picks the names: program 9 lights
            // station 1 and shows programNames[8] to [15].
            const auto lit = i == (c.program & 7);
            EXPECT_EQ (ledLit (station), lit) << "program " << c.program << ", station " << i;
            EXPECT_TRUE (showsTexts (station, programNames[(c.program & 8) | i], {}, lit)) << "program " << c.program << ", station " << i;
        }
    }
}

TEST_F (StationTest, BankStationTogglesTheBankAndKeepsThePosition)
{
    setValue (ParamIDs::program, 9.0f);
    auto& bank = childAt (bankStationBounds);

    // Each click flips only bit 3, so program 9 goes to 1 and back to 9.
    click (bank);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::program), 1.0f);
    click (bank);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::program), 9.0f);

    // A double-click is two clicks: back where it started.
    click (bank);
    click (bank);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::program), 9.0f);
}

TEST_F (StationTest, ProgramStationSelectsWithinTheShownBank)
{
    setValue (ParamIDs::program, 9.0f);
    GestureCounter gestures (parameter (ParamIDs::program));

    // In bank II, station 5 gives 8 | 5 = 13, through one begin and end gesture pair.
    click (childAt (programStationBounds (5)));
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::program), 13.0f); // "Repeats 2"
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_TRUE (ledLit (childAt (programStationBounds (5))));

    // The station already lit sends nothing.
    click (childAt (programStationBounds (5)));
    // The one change counted is from the first click; the earlier setValue came before the counter
    // existed.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.changes, 1);
}

TEST_F (StationTest, TheReleasePositionDecidesTheClick)
{
    setValue (ParamIDs::program, 1.0f);
    auto& station = childAt (programStationBounds (3));
    const auto buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    station.mouseDown (mouseEventAt (station, { 20.0f, 20.0f }, buttons, { 20.0f, 20.0f }));
    // A release at x 200 lies outside the 112-wide station, so nothing is selected.
    station.mouseUp (mouseEventAt (station, { 200.0f, 20.0f }, {}, { 20.0f, 20.0f }));
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::program), 1.0f);

    station.mouseDown (mouseEventAt (station, { 20.0f, 20.0f }, buttons, { 20.0f, 20.0f }));
    station.mouseDrag (mouseEventAt (station, { 200.0f, 20.0f }, buttons, { 20.0f, 20.0f }));
    // Dragging out and releasing back inside at (100, 50) still selects station 3, giving program
    // 3 in bank I.
    station.mouseUp (mouseEventAt (station, { 100.0f, 50.0f }, {}, { 20.0f, 20.0f }));
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::program), 3.0f);

    // Any button clicks.
    auto& other = childAt (programStationBounds (2));
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    other.mouseDown (mouseEventAt (other, { 20.0f, 20.0f }, right, { 20.0f, 20.0f }));
    other.mouseUp (mouseEventAt (other, { 20.0f, 20.0f }, {}, { 20.0f, 20.0f }));
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::program), 2.0f);
}

TEST_F (StationTest, PressedStationDrawsItsContentLower)
{
    setValue (ParamIDs::program, 0.0f);
    auto& station = childAt (programStationBounds (0));
    const auto c = ledCentre (station);
    const auto before = snapshot (station);

    station.mouseDown (mouseEventAt (station, { 20.0f, 20.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    const auto pressed = snapshot (station);
    // The lit LED (y 22 to 34) lies 1.5 lower: its top row no longer shows the full colour.
    EXPECT_EQ (before.getPixelAt (c.x, 23), amberColour.brighter (0.25f));
    // Pressed, the LED moves 1.5 lower, so row 23 becomes a blended edge while row 33 stays fully
    // lit.
    EXPECT_NE (pressed.getPixelAt (c.x, 23), amberColour.brighter (0.25f));
    EXPECT_EQ (pressed.getPixelAt (c.x, 33), amberColour.brighter (0.25f));

    station.mouseUp (mouseEventAt (station, { 20.0f, 20.0f }));
    EXPECT_EQ (snapshot (station).getPixelAt (c.x, 23), amberColour.brighter (0.25f));
}

TEST_F (StationTest, SwitchTogglesItsParameterAndShowsThePosition)
{
    auto& sw = childAt (outputModeSwitchBounds);
    // Position 0 shows its first label unlit, above the fixed sub-caption.
    EXPECT_TRUE (showsTexts (sw, "MIXED", "direct + delays / direct", false));
    EXPECT_FALSE (ledLit (sw));

    click (sw);
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::outputMode), 1.0f);
    EXPECT_TRUE (showsTexts (sw, "DRY", "direct + delays / direct", true));
    EXPECT_TRUE (ledLit (sw));
    // The wrong label must fail, which shows that the text check tells labels apart.
    EXPECT_FALSE (showsTexts (sw, "MIXED", "direct + delays / direct", true));

    // Outside changes arrive through the attachment.
    setValue (ParamIDs::outputMode, 0.0f);
    // A host-side change shows without any click.
    EXPECT_TRUE (showsTexts (sw, "MIXED", "direct + delays / direct", false));
    EXPECT_FALSE (ledLit (sw));
}

TEST_F (StationTest, EverySwitchBindsItsOwnParameter)
{
    struct Case { juce::Rectangle<int> bounds; const juce::String& id; const char* label0; const char* label1; const char* caption; };
    const Case cases[] {
        { outputModeSwitchBounds, ParamIDs::outputMode, "MIXED", "DRY", "direct + delays / direct" },
        { { 26, 548, 150, 58 }, ParamIDs::converterIdle, "QUIET", "TOGGLING", "plug-in option" },
        { { 596, 430, 190, 56 }, ParamIDs::feedbackSource, "REVERB", "ECHO", "feedback from" },
        { { 596, 492, 190, 56 }, ParamIDs::reverbTime, "MEDIUM", "LONG", "reverb taps" },
    };

    for (const auto& c : cases)
    {
        auto& sw = childAt (c.bounds);
        EXPECT_TRUE (showsTexts (sw, c.label0, c.caption, false)) << c.id;
        // The point (40, 20) lies inside every switch, the smallest being 150 x 56.
        click (sw, { 40.0f, 20.0f });
        EXPECT_FLOAT_EQ (rawValue (c.id), 1.0f) << c.id;
        EXPECT_TRUE (showsTexts (sw, c.label1, c.caption, true)) << c.id;
        click (sw, { 40.0f, 20.0f });
        EXPECT_FLOAT_EQ (rawValue (c.id), 0.0f) << c.id;
    }
}
