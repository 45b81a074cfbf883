/*
 * Gives the framework's own widgets (pop-up menus, tooltips, alert boxes and text buttons) the
 * palette colours, sends every font request to the panel typeface, and draws each rotary slider as
 * a dial. The dial is built in layers: a dark well with a brass rim, eleven tick marks, a copper
 * arc from the start angle to the value, a shaded cap and an amber pointer.
 */
#include "LookAndFeel.h"

#include "Palette.h"
#include "PanelTypeface.h"

#include <cmath>

namespace twk
{
LookAndFeel::LookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, wellColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, copperColour.withAlpha (0.35f));
    setColour (juce::PopupMenu::highlightedTextColourId, amberColour.brighter (0.3f));
    setColour (juce::TooltipWindow::backgroundColourId, wellColour);
    setColour (juce::TooltipWindow::textColourId, textColour);
    setColour (juce::AlertWindow::backgroundColourId, panelColour);
    setColour (juce::AlertWindow::textColourId, textColour);
    setColour (juce::TextButton::buttonColourId, wellColour);
    setColour (juce::TextButton::textColourOffId, amberColour);
}

LookAndFeel::~LookAndFeel() = default;

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return getPanelTypeface();
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return panelFont (20.0f);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPos, float startAngle, float endAngle, juce::Slider&)
{
    // A 2-pixel margin is kept on every side; a box narrower or shorter than 4 pixels gives a
    // zero-size dial rather than a negative one.
    const auto left = (float) x + 2.0f;
    const auto top = (float) y + 2.0f;
    const auto w = (float) juce::jmax (0, width - 4);
    const auto h = (float) juce::jmax (0, height - 4);
    const auto cx = left + w / 2.0f;
    const auto cy = top + h / 2.0f;
    // The radius comes from the smaller side, so the dial stays round and centred in a box that is
    // not square.
    const auto radius = juce::jmin (w, h) / 2.0f;

    // Angles run clockwise from straight up.
    const auto pointAt = [cx, cy] (float r, float a)
    {
        // Angle 0 points straight up and y grows downward, so an angle of pi/2 gives (cx + r, cy),
        // the right-hand side of the dial.
        return juce::Point<float> (cx + r * std::sin (a), cy - r * std::cos (a));
    };

    g.setColour (wellColour);
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    g.setColour (brassColour.withAlpha (0.55f));
    g.drawEllipse (cx - (radius - 1.0f), cy - (radius - 1.0f), 2.0f * radius - 2.0f, 2.0f * radius - 2.0f, 1.2f);

    // Eleven ticks split the sweep into tenths. Ticks 0, 5 and 10 start further in (0.80 of the
    // radius instead of 0.86), so the two ends and the middle stand out.
    for (int i = 0; i <= 10; ++i)
    {
        const auto a = startAngle + (float) i * (endAngle - startAngle) / 10.0f;
        const auto inner = (i % 5 == 0) ? 0.80f * radius : 0.86f * radius;
        g.setColour (dimColour.withAlpha (0.6f));
        g.drawLine (juce::Line<float> (pointAt (0.93f * radius, a), pointAt (inner, a)), 1.0f);
    }

    // The value angle is linear in sliderPos. With the knobs' sweep of 1.25 pi to 2.75 pi, a
    // sliderPos of 0.5 gives 2 pi, which points straight up.
    const auto v = startAngle + sliderPos * (endAngle - startAngle);

    juce::Path arc;
    // The arc uses the same clockwise-from-up angles as pointAt, so it ends exactly under the
    // pointer.
    arc.addCentredArc (cx, cy, 0.74f * radius, 0.74f * radius, 0.0f, startAngle, v, true);
    g.setColour (copperColour);
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform());

    const auto c = 0.62f * radius;
    g.setGradientFill (juce::ColourGradient (panelColour.brighter (0.35f), cx - 0.4f * c, cy - 0.6f * c,
                                             panelColour.darker (0.6f), cx + 0.5f * c, cy + 0.8f * c,
                                             true));
    g.fillEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c, 1.5f);

    juce::Path pointer;
    // The pointer is built upright around the origin, from 0.95 to 0.40 of the cap radius above
    // the centre. It is then rotated by the value angle and moved to the dial centre.
    pointer.addRoundedRectangle (-2.0f, -0.95f * c, 4.0f, 0.55f * c, 2.0f);
    g.setColour (amberColour);
    g.fillPath (pointer, juce::AffineTransform::rotation (v).translated (cx, cy));
}
} // namespace twk
