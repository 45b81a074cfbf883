#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace twk
{
/** The panel's look and feel: palette colours for the framework-drawn parts inside
    the editor, the panel typeface for every font, and the knob dial. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::Font getPopupMenuFont() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float startAngle, float endAngle, juce::Slider&) override;
};
} // namespace twk
