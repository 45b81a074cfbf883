#include "PanelTestSupport.h"

#include <cmath>
#include <set>

using namespace twk;
using namespace twktest;

namespace
{
const juce::Rectangle<int> tapMapBounds { 822, 428, 330, 206 };

// The panel's map is 330 x 206: plot from x 36 over 284 units for 256 steps.
float xOf (double v)
{
    return (float) (v * 0.00390625) * 284.0f + 36.0f;
}

/** Pixel columns that a bar from x - halfWidth to x + halfWidth covers completely. */
void addFullColumns (std::set<int>& columns, float x, float halfWidth)
{
    for (auto c = (int) std::ceil (x - halfWidth); (float) c + 1.0f <= x + halfWidth; ++c)
        columns.insert (c);
}

std::set<int> columnsOfColour (const juce::Image& image, int y, juce::Colour colour)
{
    std::set<int> columns;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y) == colour)
            columns.insert (x);
    return columns;
}
} // namespace

using TapMapTest = PanelTest;

TEST_F (TapMapTest, WithoutPromsShowsTheMessageAndNoTaps)
{
    auto& map = childAt (tapMapBounds);
    EXPECT_TRUE (map.isOpaque());

    const auto image = snapshot (map);
    EXPECT_TRUE (showsText (image, { "load the PROMs to see the taps", 16.0f, { 10.0f, 8.0f, 310.0f, 174.0f }, juce::Justification::centred },
                            dimColour));
    EXPECT_EQ (countExact (image, image.getBounds(), amberColour), 0);
    EXPECT_EQ (countExact (image, image.getBounds(), brassColour), 0);
    // No frame: the corner shows the well.
    EXPECT_EQ (image.getPixelAt (0, 0), wellColour);
    // The axis numbers stand under their grid lines.
    EXPECT_TRUE (showsText (image, { "100", 15.0f, { (float) (int) xOf (100) - 20.0f, 182.0f, 40.0f, 16.0f }, juce::Justification::centred },
                            dimColour));
}

TEST_F (TapMapTest, AuditionTapsStandAtTheirDelaysInTheirRows)
{
    installSyntheticProms();
    auto& map = childAt (tapMapBounds);

    for (int program : { 1, 9, 0 })
    {
        setValue (ParamIDs::program, (float) program);
        const auto image = snapshot (map);

        // Odd taps in the L row (bars y 26 to 62), even taps in the R row (y 84 to 120).
        std::set<int> left, right;
        for (int i = 0; i < 8; ++i)
            addFullColumns ((i & 1) == 0 ? left : right, xOf (syntheticAuditionTaps[(size_t) program][(size_t) i]), 1.5f);

        EXPECT_EQ (columnsOfColour (image, 44, amberColour), left) << "program " << program;
        EXPECT_EQ (columnsOfColour (image, 102, amberColour), right) << "program " << program;
        EXPECT_EQ (columnsOfColour (image, 25, amberColour).count ((int) xOf (syntheticAuditionTaps[(size_t) program][0])), 0u)
            << "the bar starts at y 26";
    }

    // The frame is drawn once all three images are there.
    EXPECT_NE (snapshot (map).getPixelAt (0, 0), wellColour);
}

TEST_F (TapMapTest, FeedbackRowEmphasisesTheSelectedSource)
{
    installSyntheticProms();
    auto& map = childAt (tapMapBounds);
    const auto echoColour = copperColour.brighter (0.2f);

    // Both halves of the row overlap at y 150: odd reverb taps from y 128, even ones from 145.5.
    const auto reverbColumns = [] (const std::array<uint8_t, 15>& taps)
    {
        std::set<int> columns;
        for (auto t : taps)
            addFullColumns (columns, xOf (t), 1.0f);
        return columns;
    };

    setValue (ParamIDs::echoDelay, 250.0f);
    auto image = snapshot (map);
    EXPECT_EQ (columnsOfColour (image, 150, brassColour), reverbColumns (syntheticMediumTaps));
    EXPECT_TRUE (columnsOfColour (image, 150, echoColour).empty());

    setValue (ParamIDs::reverbTime, 1.0f);
    image = snapshot (map);
    EXPECT_EQ (columnsOfColour (image, 150, brassColour), reverbColumns (syntheticLongTaps));

    setValue (ParamIDs::feedbackSource, 1.0f);
    image = snapshot (map);
    EXPECT_TRUE (columnsOfColour (image, 150, brassColour).empty());
    std::set<int> echo;
    addFullColumns (echo, xOf (250), 2.0f);
    EXPECT_EQ (columnsOfColour (image, 150, echoColour), echo);
    // The echo bar runs the full bar height, y 128 to 178.
    EXPECT_EQ (columnsOfColour (image, 129, echoColour), echo);
    EXPECT_EQ (columnsOfColour (image, 177, echoColour), echo);
    EXPECT_TRUE (columnsOfColour (image, 179, echoColour).empty());
}

TEST_F (TapMapTest, ModulationMovesTheFeedbackTaps)
{
    installSyntheticProms();
    auto& map = childAt (tapMapBounds);
    setValue (ParamIDs::echoDelay, 250.0f);

    // Reverb tap 1 (odd: upper half of the row, y 128 to 160.5) alone at y 130; 16 counts are one step.
    const auto tap1 = (double) syntheticMediumTaps[1];
    for (uint8_t mod : { (uint8_t) 0, (uint8_t) 16, (uint8_t) 127 })
    {
        TarnwickProcessorTestAccess::setTapModulation (*processor, 1, mod);
        std::set<int> odd;
        for (size_t j = 1; j < 15; j += 2)
            addFullColumns (odd, xOf ((double) syntheticMediumTaps[j] + (j == 1 ? mod * 0.0625 : 0.0)), 1.0f);
        EXPECT_EQ (columnsOfColour (snapshot (map), 130, brassColour), odd) << "modulation " << (int) mod;
    }
    EXPECT_NEAR (xOf (tap1 + 127 * 0.0625) - xOf (tap1), 8.8, 0.01);

    // The echo tap takes its own byte, and is not clamped to the plot.
    setValue (ParamIDs::feedbackSource, 1.0f);
    setValue (ParamIDs::echoDelay, 255.0f);
    TarnwickProcessorTestAccess::setTapModulation (*processor, 15, 127);
    std::set<int> echo;
    addFullColumns (echo, xOf (255.0 + 127 * 0.0625), 2.0f);
    echo.erase (echo.lower_bound (328), echo.end()); // under the 2-unit frame
    EXPECT_FALSE (echo.empty());
    EXPECT_EQ (columnsOfColour (snapshot (map), 150, copperColour.brighter (0.2f)), echo);
}

//==============================================================================
class ChooserTest : public PanelTest
{
protected:
    static juce::File promFile (const char* name) { return juce::File (promDataDir()).getChildFile (name); }


    juce::File unrelatedFile()
    {
        auto f = searchFolder.getChildFile ("notes.txt");
        f.replaceWithText ("shopping list\n");
        return f;
    }
};

TEST_F (ChooserTest, CancelledDialogLoadsNothing)
{
    const auto statusBefore = processor->promStatus;
    EXPECT_FALSE (loadChosenProms (*processor, {}).has_value());
    EXPECT_FALSE (processor->proms.u15Loaded || processor->proms.u35Loaded || processor->proms.ads1Loaded);
    EXPECT_EQ (processor->promStatus, statusBefore);
}

TEST_F (ChooserTest, CompleteSetGivesLoadedAndTheInformationIcon)
{
    const auto report = loadChosenProms (*processor, syntheticPromFiles());
    ASSERT_TRUE (report.has_value());
    EXPECT_EQ (report->title, "PROMs loaded");
    EXPECT_EQ (report->icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (juce::StringArray::fromLines (report->message.trimEnd()).size(), 3) << report->message;
    EXPECT_TRUE (processor->promStatus.startsWith ("PROMs loaded"));
}

TEST_F (ChooserTest, UnrelatedFileGivesIncompleteAndTheWarningIcon)
{
    const auto report = loadChosenProms (*processor, { unrelatedFile() });
    ASSERT_TRUE (report.has_value());
    EXPECT_EQ (report->title, "PROMs incomplete");
    EXPECT_EQ (report->icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (report->message.contains ("notes.txt: not a PROM image (")) << report->message;
    EXPECT_TRUE (report->message.contains ("still missing:")) << report->message;
}

TEST_F (ChooserTest, TitleTellsTheStateAfterTheLoad)
{
    ASSERT_TRUE (loadChosenProms (*processor, syntheticPromFiles()).has_value());

    // A bad file after a complete set: still complete.
    const auto report = loadChosenProms (*processor, { unrelatedFile() });
    ASSERT_TRUE (report.has_value());
    EXPECT_EQ (report->title, "PROMs loaded");
    EXPECT_EQ (report->icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_TRUE (report->message.contains ("notes.txt: not a PROM image (")) << report->message;
}

TEST_F (ChooserTest, FilesAndFoldersGoToTheLoaderTogether)
{
    auto folder = searchFolder.getChildFile ("images");
    folder.createDirectory();
    promFile ("u35.bin").copyFileTo (folder.getChildFile ("u35.bin"));
    promFile ("ads1.bin").copyFileTo (folder.getChildFile ("ads1.bin"));

    const auto report = loadChosenProms (*processor, { promFile ("u15.bin"), folder });
    ASSERT_TRUE (report.has_value());
    EXPECT_EQ (report->title, "PROMs loaded");
    EXPECT_TRUE (report->message.contains ("u15.bin")) << report->message;
    EXPECT_TRUE (report->message.contains ("ads1.bin")) << report->message;
}

TEST_F (ChooserTest, BoxShowsAScreenfulOfTheReportAndHowMuchWasLeftOut)
{
    // 60 files chosen directly, none a PROM image: a line each, then the missing line.
    juce::Array<juce::File> files;
    for (int i = 0; i < 60; ++i)
    {
        files.add (searchFolder.getChildFile ("notes" + juce::String (i) + ".txt"));
        files.getReference (i).replaceWithText ("shopping list\n");
    }

    // A name long enough to make its line wider than the box allows.
    files.add (searchFolder.getChildFile (juce::String::repeatedString ("n", 240) + ".txt"));
    files.getLast().replaceWithText ("shopping list\n");

    const auto report = loadChosenProms (*processor, files);
    ASSERT_TRUE (report.has_value());
    const auto lines = juce::StringArray::fromLines (report->message.trimEnd());

    ASSERT_EQ (lines.size(), 25) << report->message;
    EXPECT_TRUE (lines[0].startsWith ("notes0.txt: not a PROM image (")) << lines[0];
    EXPECT_TRUE (lines[22].startsWith ("notes22.txt: not a PROM image (")) << lines[22];
    EXPECT_EQ (lines[23], "... and 38 more lines");
    EXPECT_EQ (lines[24], "still missing: U15 timing U35 delay ADS-1 modulation");

    // The same load with the long name first: its line is cut.
    files.move (60, 0);
    const auto again = loadChosenProms (*processor, files);
    ASSERT_TRUE (again.has_value());
    const auto first = juce::StringArray::fromLines (again->message)[0];
    EXPECT_EQ (first.length(), 200);
    EXPECT_TRUE (first.startsWith (juce::String::repeatedString ("n", 199))) << first;
}
