/*
 * Drives the panel's knobs and its echo-delay value box directly with made-up mouse and wheel
 * events. It checks the parameter values, host gestures and drawn text that result. Widgets are
 * found in the panel by their bounds through childAt, so the bounds constants must match the
 * layout. A knob's rotary slider is its first child, while the value box takes the mouse and wheel
 * calls itself. Values are read back in parameter units, and GestureCounter tallies the begin,
 * change and end notifications each interaction sends.
 */
#include "PanelTestSupport.h"

using namespace twk;
using namespace twktest;

namespace
{
const juce::Rectangle<int> inputKnobBounds { 34, 92, 134, 184 };
const juce::Rectangle<int> lfEqKnobBounds { 352, 436, 104, 160 };
const juce::Rectangle<int> echoDelayBoxBounds { 600, 556, 182, 70 };

juce::Slider& sliderOf (juce::Component& knob)
{
    // A knob's slider is expected to be its first child.
    auto* slider = dynamic_cast<juce::Slider*> (knob.getChildComponent (0));
    // Throwing turns a missing slider into a failed test with a message instead of a null
    // dereference.
    if (slider == nullptr)
        throw std::runtime_error ("the knob has no slider");
    return *slider;
}

} // namespace

using KnobTest = PanelTest;

TEST_F (KnobTest, SliderTakesTheSquareTopAndItsRotaryRange)
{
    auto& slider = sliderOf (childAt (inputKnobBounds));
    // The slider takes the top 134 x 134 square of the 134 x 184 knob, leaving 50 units below for
    // the readout and caption.
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (0, 0, 134, 134));
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    const auto rotary = slider.getRotaryParameters();
    // The start is 5 pi / 4 and the end 11 pi / 4, a sweep of 3 pi / 2 (270 degrees) that stops at
    // both ends.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.926991f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.63938f);
    EXPECT_TRUE (rotary.stopAtEnd);
}

TEST_F (KnobTest, DoubleClickAndAltClickReturnToTheDefault)
{
    struct Case { juce::Rectangle<int> bounds; const juce::String& id; float defaultValue; };
    // The two knobs have different defaults, so a reset to a shared value would fail one of them.
    const Case cases[] { { inputKnobBounds, ParamIDs::input, 7.0f }, { lfEqKnobBounds, ParamIDs::lfEq, 10.0f } };

    for (const auto& c : cases)
    {
        auto& slider = sliderOf (childAt (c.bounds));

        setValue (c.id, 2.5f);
        ASSERT_FLOAT_EQ (rawValue (c.id), 2.5f);
        slider.mouseDoubleClick (mouseEventAt (slider, { 50.0f, 50.0f }));
        EXPECT_FLOAT_EQ (rawValue (c.id), c.defaultValue) << c.id;

        setValue (c.id, 3.0f);
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        // The alt-click is a press with alt and the left button held, then a release with alt
        // alone.
        slider.mouseDown (mouseEventAt (slider, { 50.0f, 50.0f }, alt, { 50.0f, 50.0f }));
        slider.mouseUp (mouseEventAt (slider, { 50.0f, 50.0f }, juce::ModifierKeys (juce::ModifierKeys::altModifier), { 50.0f, 50.0f }));
        EXPECT_FLOAT_EQ (rawValue (c.id), c.defaultValue) << c.id;

        // A plain click leaves the value alone.
        setValue (c.id, 3.0f);
        click (slider, { 50.0f, 50.0f });
        EXPECT_FLOAT_EQ (rawValue (c.id), 3.0f) << c.id;
    }
}

TEST_F (KnobTest, DragOf220UnitsSweepsTheWholeRangeInOneGesture)
{
    auto& slider = sliderOf (childAt (inputKnobBounds));
    GestureCounter gestures (parameter (ParamIDs::input));

    const juce::Point<float> press { 67.0f, 67.0f };
    slider.mouseDown (mouseEventAt (slider, press, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), press));
    slider.mouseDrag (mouseEventAt (slider, { 67.0f, 45.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), press));
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::input), 8.0f); // 7 + 22 / 220 of 10
    // This position is 333 units below the press, beyond the 220-unit full sweep, so the value
    // stops at the bottom of the range, 0.
    slider.mouseDrag (mouseEventAt (slider, { 67.0f, 400.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), press));
    EXPECT_FLOAT_EQ (rawValue (ParamIDs::input), 0.0f);
    slider.mouseUp (mouseEventAt (slider, { 67.0f, 400.0f }, {}, press));

    // Press, two drags and release form exactly one host gesture.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST_F (KnobTest, OutsideChangeMovesDialAndReadout)
{
    auto& knob = childAt (inputKnobBounds);
    // The readout spans the middle 0.68 of the knob width (21.44 to 112.56 of 134). It sits at y
    // 136, two units below the slider.
    const TextPlacement readout { "3.0", 22.0f, { 21.44f, 136.0f, 91.12f, 22.0f }, juce::Justification::centred };
    const TextPlacement caption { "INPUT", 19.0f, { 0.0f, 160.0f, 134.0f, 24.0f }, juce::Justification::centred, true, 1, 0.7f };

    // Before any change the readout shows the default, 7.0.
    EXPECT_TRUE (showsText (snapshot (knob), { "7.0", 22.0f, readout.area, readout.justification }, amberColour));

    setValue (ParamIDs::input, 3.0f);
    // The slider follows a parameter change made outside the widget, with no mouse input.
    EXPECT_DOUBLE_EQ (sliderOf (knob).getValue(), 3.0);
    const auto image = snapshot (knob);
    EXPECT_TRUE (showsText (image, readout, amberColour));
    EXPECT_TRUE (showsText (image, caption, textColour));
    EXPECT_FALSE (showsText (image, { "7.0", 22.0f, readout.area, readout.justification }, amberColour));
}

TEST_F (KnobTest, WiderThanTallGivesTheSliderTheWholeHeight)
{
    auto& knob = childAt (inputKnobBounds);
    knob.setBounds (34, 92, 200, 100);
    // The slider is only as tall as the knob is wide; here the width is larger, so the slider
    // takes the whole 200 x 100.
    EXPECT_EQ (sliderOf (knob).getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    // No room is left for the readout or the caption.
    EXPECT_EQ (countExact (snapshot (knob), { 0, 0, 200, 100 }, amberColour), countExact (snapshot (sliderOf (knob)), { 0, 0, 200, 100 }, amberColour));
}

TEST_F (KnobTest, TrimReadoutCarriesSignAndUnit)
{
    auto& knob = childAt ({ 1018, 92, 120, 170 });
    setValue (ParamIDs::outputTrim, 3.5f);
    // The same layout rule on a 120-wide knob: x 19.2 and width 81.6 are 0.16 and 0.68 of 120, and
    // y 122 is two below the slider.
    EXPECT_TRUE (showsText (snapshot (knob), { "+3.5 dB", 22.0f, { 19.2f, 122.0f, 81.6f, 22.0f }, juce::Justification::centred }, amberColour));
}

//==============================================================================
class ValueBoxTest : public PanelTest
{
protected:
    // The box is looked up again on each call rather than held, so a rebuilt layout can't leave
    // the fixture a dangling reference.
    juce::Component& box() { return childAt (echoDelayBoxBounds); }
    float echoDelay() { return rawValue (ParamIDs::echoDelay); }

    /** Presses at y = 35, moves to 35 - up, and releases there. */
    void drag (int up, bool shift = false)
    {
        const juce::Point<float> press { 90.0f, 35.0f };
        // A positive up moves the pointer to a smaller y, above the press.
        const juce::Point<float> to { 90.0f, 35.0f - (float) up };
        const auto buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                 | (shift ? juce::ModifierKeys::shiftModifier : 0));
        box().mouseDown (mouseEventAt (box(), press, buttons, press));
        box().mouseDrag (mouseEventAt (box(), to, buttons, press));
        // The release carries no buttons, as a real mouse-up does.
        box().mouseUp (mouseEventAt (box(), to, {}, press));
    }

    void wheel (float deltaY, bool reversed = false)
    {
        // Fields other than the two set here stay zero.
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        details.isReversed = reversed;
        box().mouseWheelMove (mouseEventAt (box(), { 90.0f, 35.0f }), details);
    }
};

TEST_F (ValueBoxTest, ShowsTheParameterTextInAmber)
{
    EXPECT_FLOAT_EQ (echoDelay(), 120.0f);
    const auto image = snapshot (box());
    // At the default of 120 the box shows "120 ms" in amber.
    EXPECT_TRUE (showsText (image, { "120 ms", 38.4f, { 8.0f, 21.0f, 166.0f, 48.0f }, juce::Justification::centredLeft }, amberColour));
    // The box alone has no background: the caption is the text colour at alpha 0.85.
    EXPECT_TRUE (showsText (image, { "ECHO DELAY", 18.0f, { 0.0f, 0.0f, 182.0f, 20.0f }, juce::Justification::centredLeft },
                            textColour.withAlpha (0.85f), [] (juce::Point<int>) { return textColour.withAlpha (0.85f); }, 2));
}

TEST_F (ValueBoxTest, DragCountsWholeStepsFromThePress)
{
    struct Case { int up; bool shift; float expected; };
    // Each step takes 2 units of travel, or 10 with shift held. Partial steps truncate toward
    // zero.
    const Case cases[] {
        { 1, false, 120.0f },  // half a step
        { 2, false, 121.0f },
        { 21, false, 130.0f }, // 10.5 truncated
        { 21, true, 122.0f },  // 2.1 truncated
        { -3, false, 119.0f }, // -1.5 truncated toward zero
        { 0, false, 120.0f },
    };

    for (const auto& c : cases)
    {
        // The value is reset before each case so the drags don't add up.
        setValue (ParamIDs::echoDelay, 120.0f);
        drag (c.up, c.shift);
        EXPECT_FLOAT_EQ (echoDelay(), c.expected) << "up " << c.up << (c.shift ? " with shift" : "");
    }
}

TEST_F (ValueBoxTest, DragStaysInsideTheRangeAndReturnsToThePressValue)
{
    const juce::Point<float> press { 90.0f, 35.0f };
    const auto buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    box().mouseDown (mouseEventAt (box(), press, buttons, press));

    // A huge drag up stops at the top of the range, 255, and one down at the bottom, 1.
    box().mouseDrag (mouseEventAt (box(), { 90.0f, -2000.0f }, buttons, press));
    EXPECT_FLOAT_EQ (echoDelay(), 255.0f);
    box().mouseDrag (mouseEventAt (box(), { 90.0f, 2000.0f }, buttons, press));
    EXPECT_FLOAT_EQ (echoDelay(), 1.0f);
    // Each drag position is measured from the press, not from the last drag, so returning to the
    // press point restores the starting value.
    box().mouseDrag (mouseEventAt (box(), press, buttons, press));
    EXPECT_FLOAT_EQ (echoDelay(), 120.0f);

    box().mouseUp (mouseEventAt (box(), press, {}, press));
}

TEST_F (ValueBoxTest, UnchangedDragStillOpensAndClosesOneGesture)
{
    setValue (ParamIDs::echoDelay, 200.0f);
    GestureCounter gestures (parameter (ParamIDs::echoDelay));

    const juce::Point<float> press { 90.0f, 35.0f };
    const auto buttons = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    box().mouseDown (mouseEventAt (box(), press, buttons, press));
    // 20 units up is 10 steps, giving 210 before the drag back to 200.
    box().mouseDrag (mouseEventAt (box(), { 90.0f, 15.0f }, buttons, press));
    box().mouseDrag (mouseEventAt (box(), press, buttons, press));
    box().mouseUp (mouseEventAt (box(), press, {}, press));

    EXPECT_FLOAT_EQ (echoDelay(), 200.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (gestures.changes, 2); // up by 10, then back

    GestureCounter still (parameter (ParamIDs::echoDelay));
    // A drag that moves nowhere still opens and closes a gesture but reports no change.
    drag (0);
    EXPECT_EQ (still.changes, 0);
    EXPECT_EQ (still.begins, 1);
    EXPECT_EQ (still.ends, 1);
}

TEST_F (ValueBoxTest, EachWheelEventIsOneStep)
{
    // Each wheel event moves exactly one step whatever its size. The sign picks the direction and
    // isReversed flips it, so 0.1 and -3.0 each move by one.
    wheel (0.1f);
    EXPECT_FLOAT_EQ (echoDelay(), 121.0f);
    wheel (-3.0f);
    EXPECT_FLOAT_EQ (echoDelay(), 120.0f);
    wheel (0.5f, true);
    EXPECT_FLOAT_EQ (echoDelay(), 119.0f);
    wheel (-0.5f, true);
    EXPECT_FLOAT_EQ (echoDelay(), 120.0f);
    // A zero delta counts as a step down, from 120 to 119.
    wheel (0.0f);
    EXPECT_FLOAT_EQ (echoDelay(), 119.0f);

    GestureCounter gestures (parameter (ParamIDs::echoDelay));
    for (int i = 0; i < 5; ++i)
        wheel (2.0f);
    EXPECT_FLOAT_EQ (echoDelay(), 124.0f);
    // Each wheel event is a gesture of its own, five events giving five begins and five ends.
    EXPECT_EQ (gestures.begins, 5);
    EXPECT_EQ (gestures.ends, 5);

    setValue (ParamIDs::echoDelay, 255.0f);
    // At the range limits, 255 and 1, the wheel leaves the value where it is.
    wheel (1.0f);
    EXPECT_FLOAT_EQ (echoDelay(), 255.0f);
    setValue (ParamIDs::echoDelay, 1.0f);
    wheel (-1.0f);
    EXPECT_FLOAT_EQ (echoDelay(), 1.0f);
}
