#pragma once

#include <juce_graphics/juce_graphics.h>

namespace twk
{
/** The panel typeface (VT323), made from the font data held in the program on the
    first call and shared by every font of the panel until the program exits. */
const juce::Typeface::Ptr& getPanelTypeface();

/** The panel font of the given point height. */
juce::Font panelFont (float pointHeight);
} // namespace twk
