#include "PanelTestSupport.h"

#include "BinaryData.h"
#include "LookAndFeel.h"

#include <cmath>
#include <cstring>

using namespace twk;
using namespace twktest;

TEST (PanelTypeface, IsMadeOnceFromTheEmbeddedFont)
{
    const auto& first = getPanelTypeface();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first.get(), getPanelTypeface().get());
    // The framework names it from the font's family, on Windows from its full name.
   #if JUCE_WINDOWS
    EXPECT_EQ (first->getName(), "VT323 Regular");
   #else
    EXPECT_EQ (first->getName(), "VT323");
   #endif

    // The embedded data is the vendored file, byte for byte.
    juce::MemoryBlock fileData;
    ASSERT_TRUE (juce::File (TWK_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("resources/VT323-Regular.ttf").loadFileAsData (fileData));
    EXPECT_EQ ((size_t) BinaryData::VT323Regular_ttfSize, fileData.getSize());
    EXPECT_EQ (0, std::memcmp (fileData.getData(), BinaryData::VT323Regular_ttf, fileData.getSize()));
}

TEST (PanelLookAndFeel, EveryFontGetsThePanelTypeface)
{
    twk::LookAndFeel lf;
    const auto* panel = getPanelTypeface().get();

    EXPECT_EQ (lf.getTypefaceForFont (juce::Font ("DejaVu Serif", 31.0f, juce::Font::bold)).get(), panel);
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (9.0f)).get(), panel);

    const auto menuFont = lf.getPopupMenuFont();
    EXPECT_EQ (menuFont.getTypefacePtr().get(), panel);
    EXPECT_NEAR (menuFont.getHeightInPoints(), 20.0f, 1.0e-4f);
}

TEST (PanelLookAndFeel, ColoursTheFrameworkPartsFromThePalette)
{
    twk::LookAndFeel lf;
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), copperColour.withAlpha (0.35f));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedTextColourId), amberColour.brighter (0.3f));
    EXPECT_EQ (lf.findColour (juce::AlertWindow::backgroundColourId), panelColour);
    EXPECT_EQ (lf.findColour (juce::TextButton::buttonColourId), wellColour);
    EXPECT_EQ (lf.findColour (juce::TextButton::textColourOffId), amberColour);
    // Untouched IDs keep the dark scheme's values.
    EXPECT_EQ (lf.findColour (juce::TextButton::textColourOnId),
               juce::LookAndFeel_V4().findColour (juce::TextButton::textColourOnId));
}

namespace
{
/** The dial of a 134 x 134 knob (radius 65 about (67, 67)) at the given position. */
juce::Image drawDial (float sliderPos)
{
    twk::LookAndFeel lf;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 134, 134, true);
    juce::Graphics g (image);
    const auto pi = juce::MathConstants<float>::pi;
    lf.drawRotarySlider (g, 0, 0, 134, 134, sliderPos, 1.25f * pi, 2.75f * pi, slider);
    return image;
}

juce::Point<int> pixelAt (float radius, float angle)
{
    return { (int) std::floor (67.0f + radius * std::sin (angle)), (int) std::floor (67.0f - radius * std::cos (angle)) };
}
} // namespace

TEST (PanelLookAndFeel, DialShowsItsValueWithArcAndPointer)
{
    const auto pi = juce::MathConstants<float>::pi;
    const auto capRadius = 0.62f * 65.0f;

    // Half way the value angle is straight up: arc (radius 48.1) and pointer (16.1 to 38.3) reach the top.
    const auto half = drawDial (0.5f);
    EXPECT_EQ (half.getPixelAt (67, 67 - 28), amberColour);
    EXPECT_EQ (half.getPixelAt (pixelAt (48.1f, 2.0f * pi - 0.2f).x, pixelAt (48.1f, 2.0f * pi - 0.2f).y), copperColour);
    EXPECT_NE (half.getPixelAt (pixelAt (48.1f, 2.0f * pi + 0.2f).x, pixelAt (48.1f, 2.0f * pi + 0.2f).y), copperColour);

    // At 0 the pointer lies along the start angle (lower left) and there is no arc.
    const auto zero = drawDial (0.0f);
    const auto p = pixelAt (0.7f * capRadius, 1.25f * pi);
    EXPECT_EQ (zero.getPixelAt (p.x, p.y), amberColour);
    EXPECT_NE (zero.getPixelAt (67, 67 - 28), amberColour);
    EXPECT_NE (zero.getPixelAt (pixelAt (48.1f, 2.0f * pi).x, pixelAt (48.1f, 2.0f * pi).y), copperColour);

    // Full: the arc reaches the end angle (lower right).
    const auto full = drawDial (1.0f);
    const auto e = pixelAt (48.1f, 2.75f * pi - 0.05f);
    EXPECT_EQ (full.getPixelAt (e.x, e.y), copperColour);

    // The face shows between the ticks (0.80R to 0.93R) and the ring: straight down there are no ticks.
    EXPECT_EQ (full.getPixelAt (67, 67 + 57), wellColour);
    EXPECT_EQ (full.getPixelAt (1, 1).getAlpha(), 0);
}
