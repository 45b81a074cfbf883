/*
 * Provides the shared fixture and pixel helpers for panel tests. The fixture deletes the settings
 * file, builds a processor on the empty search folder and takes ownership of the editor from
 * createEditor. Teardown destroys the editor before the processor, then deletes the settings file
 * again. Text checks draw a reference copy of a placement over black and keep only the pixels
 * equal to a solid fill of the same colour; only those pixels are compared in the widget's
 * snapshot. Mouse helpers build events aimed at one component and call its handlers directly.
 */
#include "PanelTestSupport.h"

#include <cstdlib>

namespace twktest
{
PanelTest::PanelTest()
{
    settingsFile().deleteFile();
    processor = std::make_unique<TarnwickProcessor> (searchFolder);
    editorPtr.reset (dynamic_cast<TarnwickEditor*> (processor->createEditor()));
}

PanelTest::~PanelTest()
{
    // The editor goes first because a framework editor holds a reference to its processor; in the
    // other order that reference would dangle while the editor is torn down.
    editorPtr.reset();
    processor.reset();
    settingsFile().deleteFile();
}

juce::Component& PanelTest::childAt (juce::Rectangle<int> bounds)
{
    // Only direct children of the content are searched, and the first exact match in content
    // coordinates wins.
    for (auto* child : content().getChildren())
        if (child->getBounds() == bounds)
            return *child;

    // A non-fatal failure lets the test go on; returning the content keeps the returned reference
    // valid.
    ADD_FAILURE() << "no panel widget at " << bounds.toString();
    return content();
}

void PanelTest::setValue (const juce::String& id, float plainValue)
{
    auto& p = parameter (id);
    // The plain value is normalised first, and setting it through the host path notifies parameter
    // listeners, which a GestureCounter counts as a change without a gesture.
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                               juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    // Both the event and originator component are c. Pressure is the default, and orientation,
    // rotation and tilt are zero. Event and press times are both now, with one click and no drag
    // since the press.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPosition, now, 1, false);
}

void click (juce::Component& c, juce::Point<float> position)
{
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseEventAt (c, position, mods, position));
    // The release carries no modifiers, as a real release reports no button held.
    c.mouseUp (mouseEventAt (c, position, {}, position));
}

std::vector<juce::Point<int>> fullyCoveredPixels (const TextPlacement& t, juce::Colour colour, int width, int height)
{
    const auto drawOverBlack = [&] (juce::Image& image, bool text)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (colour);
        if (! text)
        {
            g.fillAll();
            return;
        }
        g.setFont (twk::panelFont (t.pointHeight));
        if (t.fitted)
            g.drawFittedText (t.text, t.area.toNearestInt(), t.justification, t.maxLines, t.minScale);
        else
            g.drawText (t.text, t.area, t.justification, true);
    };

    // Drawing a solid 1 x 1 over black gives the exact value of a fully covered glyph pixel. A
    // colour at alpha 0.75, for instance, becomes its 75% blend with black, which plain equality
    // with the colour would miss.
    juce::Image solid (juce::Image::RGB, 1, 1, true);
    drawOverBlack (solid, false);
    const auto full = solid.getPixelAt (0, 0);

    // An RGB image has no alpha, so glyph edges blend with black and never equal the solid value.
    juce::Image image (juce::Image::RGB, width, height, true);
    drawOverBlack (image, true);

    std::vector<juce::Point<int>> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (image.getPixelAt (x, y) == full)
                pixels.push_back ({ x, y });
    return pixels;
}

testing::AssertionResult showsText (const juce::Image& image, const TextPlacement& t, juce::Colour colour,
                                    std::function<juce::Colour (juce::Point<int>)> expected, int tolerance)
{
    // Fewer than this and the comparison would prove little. On Windows the framework
    // draws the panel typeface from GDI's outlines, smaller and off the pixel grid, so
    // small text covers few pixels fully there ("100" at 15 points: 3, against 23).
   #if JUCE_WINDOWS
    const size_t minimumPixels = 1;
   #else
    const size_t minimumPixels = 10;
   #endif

    // The reference is the size of the checked image, so its coordinates map onto it unchanged.
    const auto pixels = fullyCoveredPixels (t, colour, image.getWidth(), image.getHeight());
    if (pixels.size() < minimumPixels)
        return testing::AssertionFailure() << "the reference text \"" << t.text << "\" covers almost nothing";

    // Every channel, alpha included, must lie within the tolerance; with tolerance 2, an expected
    // 200 accepts 198 to 202.
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    for (auto p : pixels)
    {
        const auto want = expected (p);
        const auto got = image.getPixelAt (p.x, p.y);
        if (! (near (got.getAlpha(), want.getAlpha()) && near (got.getRed(), want.getRed())
               && near (got.getGreen(), want.getGreen()) && near (got.getBlue(), want.getBlue())))
            return testing::AssertionFailure() << "\"" << t.text << "\" is not shown at " << p.toString()
                                               << ": " << got.toDisplayString (true) << " instead of " << want.toDisplayString (true);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult showsText (const juce::Image& image, const TextPlacement& t, juce::Colour colour)
{
    // A constant expected colour and tolerance 0 make the check exact.
    return showsText (image, t, colour, [colour] (juce::Point<int>) { return colour; }, 0);
}

int countExact (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    // The area is half-open: its right and bottom edges are excluded.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) == colour)
                ++n;
    return n;
}

GestureCounter::GestureCounter (juce::AudioProcessorParameter& p)
    : param (p)
{
    // Listening starts here and stops in the destructor, so the counts cover only the counter's
    // lifetime, and the parameter must outlive it.
    param.addListener (this);
}

GestureCounter::~GestureCounter()
{
    param.removeListener (this);
}
} // namespace twktest
