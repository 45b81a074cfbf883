#pragma once

#include "Palette.h"
#include "PanelTypeface.h"
#include "SettingsFile.h"
#include "SharedCodeTestSupport.h"
#include "SyntheticProms.h"
#include "TarnwickEditor.h"
#include "TarnwickProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

/** Sets the processor's published meters, as a rendered block would. */
struct TarnwickProcessorTestAccess
{
    static void setPeakBits (TarnwickProcessor& p, int bits) { p.peakBits.store (bits); }
    static void setTapModulation (TarnwickProcessor& p, int index, uint8_t value) { p.tapModulation[index].store (value); }
};

namespace twktest
{
/** A processor whose start-up search sees only an empty folder and whose settings file
    starts out absent, with its editor made through createEditor. The settings file is
    removed again afterwards, so no test sees images that another one loaded. */
class PanelTest : public ::testing::Test
{
protected:
    PanelTest();
    ~PanelTest() override;

    void installSyntheticProms() { twktest::installSyntheticProms (*processor); }

    TarnwickEditor& editor() { return *editorPtr; }
    juce::Component& content() { return *editorPtr->getChildComponent (0); }

    /** The content's child with exactly these design-space bounds; fails the test if none. */
    juce::Component& childAt (juce::Rectangle<int> bounds);

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor->apvts.getParameter (id); }
    float rawValue (const juce::String& id) { return processor->apvts.getRawParameterValue (id)->load(); }
    void setValue (const juce::String& id, float plainValue);

    TempFolder search;
    const juce::File searchFolder = search.folder;
    std::unique_ptr<TarnwickProcessor> processor;

private:
    std::unique_ptr<TarnwickEditor> editorPtr;
};

/** The component painted on its own, at scale 1, in its local coordinates. */
juce::Image snapshot (juce::Component& c);

juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position,
                               juce::ModifierKeys mods = {}, juce::Point<float> downPosition = {});

/** Press and release at the same place. */
void click (juce::Component& c, juce::Point<float> position = { 10.0f, 10.0f });

/** Where and how a widget draws one text in the panel font. */
struct TextPlacement
{
    juce::String text;
    float pointHeight;
    juce::Rectangle<float> area;
    juce::Justification justification;
    bool fitted = false;       // drawFittedText on the area rounded to integers, else drawText with ellipsis
    int maxLines = 1;
    float minScale = 0.7f;
};

/** Pixels that the text fully covers when drawn like this in this colour. The glyph
    rendering depends on the colour, so the reference is drawn in the widget's own. */
std::vector<juce::Point<int>> fullyCoveredPixels (const TextPlacement& t, juce::Colour colour, int width, int height);

/** True when every pixel that the text (drawn in `colour`) fully covers shows the
    expected colour, each channel within the tolerance. */
testing::AssertionResult showsText (const juce::Image& image, const TextPlacement& t, juce::Colour colour,
                                    std::function<juce::Colour (juce::Point<int>)> expected, int tolerance);

/** The same for opaque text: the pixels show exactly the text colour. */
testing::AssertionResult showsText (const juce::Image& image, const TextPlacement& t, juce::Colour colour);

/** Counts the pixels of the image inside the area that have exactly this colour. */
int countExact (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour);

/** Counts begun and ended gestures and value changes of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p);
    ~GestureCounter() override;

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& param;
    int changes = 0, begins = 0, ends = 0;
};
} // namespace twktest
