/*
 * Makes the panel typeface once, from the font data built into the program, and makes panel fonts
 * of any point height from it.
 */
#include "PanelTypeface.h"

#include "BinaryData.h"

namespace twk
{
const juce::Typeface::Ptr& getPanelTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::VT323Regular_ttf,
                                                 (size_t) BinaryData::VT323Regular_ttfSize);
    return typeface;
}

juce::Font panelFont (float pointHeight)
{
    return juce::Font (getPanelTypeface()).withPointHeight (pointHeight);
}
} // namespace twk
