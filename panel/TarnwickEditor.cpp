/*
 * Builds the front panel as one content component laid out in a fixed 1180 x 660 design space and
 * scaled as a whole to the editor's width. Knobs, a number box, switches, program stations, peak
 * lamps and a tap map are bound to the processor's parameters through attachments. Clicks and
 * drags write to a parameter through its attachment as gestures, and each parameter change comes
 * back through the attachment's callback, which updates and repaints the control. A 30 Hz editor
 * timer pulls peak bits, PROM status and tap positions from the processor. PROM loading runs
 * through a file chooser and loadChosenProms, which shortens the load report for a message box.
 */
#include "TarnwickEditor.h"

#include "Palette.h"
#include "PanelTypeface.h"

#include <cmath>

using namespace twk;

namespace
{
//==============================================================================
/** A rotary control bound to a parameter, with its value text and a caption under it. */
class Knob : public juce::Component
{
public:
    // The id must name a ranged parameter in the state: param is dereferenced without a check here
    // and in paint.
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::String captionText)
        : caption (std::move (captionText)),
          param (state.getParameter (parameterID))
    {
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The sweep runs clockwise from straight up, from 225 to 495 degrees. That is 270 degrees
        // with the gap at the bottom, and the true flag stops a drag at either end instead of
        // wrapping round.
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f,
                                    juce::MathConstants<float>::pi * 2.75f,
                                    true);
        // A vertical drag of 220 pixels covers the whole range.
        slider.setMouseDragSensitivity (220);
        addAndMakeVisible (slider);

        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterID, slider);

        // This runs after the attachment has been made, and convertFrom0to1 turns the normalised
        // default into the parameter's own units. A double-click, or a click with Alt held, puts
        // the knob back to that default.
        slider.setDoubleClickReturnValue (true,
                                          param->convertFrom0to1 (param->getDefaultValue()),
                                          juce::ModifierKeys (juce::ModifierKeys::altModifier));
        // The value text is drawn by this component, not by the slider, so every change has to
        // repaint it here.
        slider.onValueChange = [this] { repaint(); };
    }

    ~Knob() override = default;

    // The top square belongs to the slider (see resized). Below it come a value strip up to 26
    // high and a caption strip up to 24 high, each cut to the height that is left. For example, a
    // 110 x 160 knob gets a 110 slider, a 26 value strip inset 17.6 at each side, and a 24 caption
    // strip, which leaves nothing over.
    void paint (juce::Graphics& g) override
    {
        auto area = getLocalBounds().toFloat();
        const auto s = juce::jmin (area.getWidth(), area.getHeight());
        area.removeFromTop (s);

        const auto m = juce::jmax (6.0f, 0.16f * (float) getWidth());
        const auto valueArea = area.removeFromTop (juce::jmin (26.0f, area.getHeight())).reduced (m, 2.0f);

        g.setColour (wellColour);
        g.fillRoundedRectangle (valueArea, 3.0f);

        g.setColour (amberColour);
        g.setFont (panelFont (22.0f));
        g.drawText (param->getCurrentValueAsText(), valueArea, juce::Justification::centred, true);

        g.setColour (textColour);
        g.setFont (panelFont (19.0f));
        const auto captionArea = area.removeFromTop (juce::jmin (24.0f, area.getHeight())).toNearestInt();
        g.drawFittedText (caption, captionArea, juce::Justification::centred, 1, 0.7f);
    }

    void resized() override
    {
        // The dial is square and spans the full width; the height below it stays free for the
        // painted texts.
        slider.setBounds (0, 0, getWidth(), juce::jmin (getWidth(), getHeight()));
    }

private:
    juce::Slider slider;
    juce::String caption;
    juce::RangedAudioParameter* param;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

//==============================================================================
/** Clamps a whole-step value to the parameter's range. */
float clampToRange (const juce::RangedAudioParameter& p, float v)
{
    // Only the bounds are applied here, not the interval, so callers round the value first.
    const auto& r = p.getNormalisableRange();
    return v < r.start ? r.start : juce::jmin (r.end, v);
}

/** A number box changed in whole steps by vertical drags and the mouse wheel. */
class ValueBox : public juce::Component
{
public:
    // The box keeps its own copy of the plain value, which only the attachment callback sets;
    // drags and wheel steps are worked out from that copy.
    ValueBox (juce::RangedAudioParameter& parameter, juce::String captionText)
        : param (parameter),
          caption (std::move (captionText))
    {
        attachment = std::make_unique<juce::ParameterAttachment> (param,
                                                                  [this] (float v)
                                                                  {
                                                                      value = v;
                                                                      repaint();
                                                                  },
                                                                  nullptr);
        // The initial update fills value before the first paint. Without it, value would read 0
        // until the parameter next changed.
        attachment->sendInitialUpdate();
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    }

    ~ValueBox() override = default;

    void mouseDown (const juce::MouseEvent& e) override
    {
        // The press point is kept so that each drag event is measured from it, and small moves do
        // not pile up rounding. The gesture opened here is closed in mouseUp.
        dragStartValue = value;
        dragStartY = e.y;
        attachment->beginGesture();
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // An upward drag is positive: 2 pixels per step, or 10 with Shift held. For example, 25
        // pixels up from 100 gives q = 12.5, truncated to 12, so the value is 112; with Shift, q =
        // 2.5 gives 102.
        const auto d = (float) (dragStartY - e.y);
        const auto q = e.mods.isShiftDown() ? d / 10.0f : d / 2.0f;
        // Measured from the press and truncated, so only whole steps count.
        const auto v = clampToRange (param, std::roundf (dragStartValue + std::trunc (q)));
        attachment->setValueAsPartOfGesture (v);
    }

    void mouseUp (const juce::MouseEvent&) override
    {
        attachment->endGesture();
    }

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
    {
        // One step per event, whatever the size of its delta.
        auto step = wheel.deltaY > 0.0f ? 1.0f : -1.0f;
        // The step follows the direction the user's system scrolls in.
        if (wheel.isReversed)
            step = -step;

        // Each wheel event is a gesture of its own (begin, set and end together), taken from the
        // last value the attachment reported.
        attachment->setValueAsCompleteGesture (clampToRange (param, std::roundf (value + step)));
    }

    // The caption takes a line up to 20 high and the box takes the rest. The value font scales
    // with the box: a 70-high box leaves a 48-high box after the caption and the 1-pixel insets,
    // so the font is 38.4.
    void paint (juce::Graphics& g) override
    {
        auto area = getLocalBounds().toFloat();

        g.setColour (textColour.withAlpha (0.85f));
        g.setFont (panelFont (18.0f));
        g.drawText (caption, area.removeFromTop (juce::jmin (20.0f, area.getHeight())),
                    juce::Justification::centredLeft, true);

        const auto box = area.reduced (0.0f, 1.0f);
        g.setColour (wellColour);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.drawRoundedRectangle (box, 3.0f, 1.0f);

        g.setColour (amberColour);
        g.setFont (panelFont (0.8f * box.getHeight()));
        // getText expects a normalised value, so the plain value is converted first; 40 is the
        // longest text allowed.
        g.drawText (param.getText (param.convertTo0to1 (value), 40), box.reduced (8.0f, 0.0f),
                    juce::Justification::centredLeft, true);
    }

private:
    juce::RangedAudioParameter& param;
    juce::String caption;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    int dragStartY = 0;
};

//==============================================================================
/** A push button drawn as a raised plate with an LED and one or two lines of text. */
class Station : public juce::Component
{
public:
    Station()
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    ~Station() override = default;

    void setState (const juce::String& newCaption, const juce::String& newSubCaption, bool newLit)
    {
        // The station repaints only when something it shows has changed, because program updates
        // call this for every station.
        if (newLit != lit || newCaption != caption || newSubCaption != subCaption)
        {
            caption = newCaption;
            subCaption = newSubCaption;
            lit = newLit;
            repaint();
        }
    }

    void mouseDown (const juce::MouseEvent&) override
    {
        // The plate is drawn sunk from the press until the release.
        pressed = true;
        repaint();
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // A press that is dragged off the plate and released outside it ends without a click.
        pressed = false;
        repaint();

        // The release position alone decides the click.
        if (getLocalBounds().contains (e.getPosition()) && onClick != nullptr)
            onClick();
    }

    void paint (juce::Graphics& g) override
    {
        // A shadow is drawn 2 pixels below the plate. A pressed plate is darker and shifted down
        // 1.5 pixels so that it looks pushed onto its shadow.
        const auto r = getLocalBounds().toFloat().reduced (2.0f, 2.0f);

        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRoundedRectangle (r.translated (0.0f, 2.0f), 5.0f);

        auto body = r;
        if (pressed)
        {
            g.setGradientFill (juce::ColourGradient (panelColour.darker (0.5f), r.getX(), r.getY(),
                                                     panelColour.darker (0.2f), r.getX(), r.getY() + r.getHeight(),
                                                     false));
            body = r.translated (0.0f, 1.5f);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (panelColour.brighter (0.25f), r.getX(), r.getY(),
                                                     panelColour.darker (0.35f), r.getX(), r.getY() + r.getHeight(),
                                                     false));
        }
        g.fillRoundedRectangle (body, 5.0f);

        g.setColour (brassColour.withAlpha (lit ? 0.8f : 0.4f));
        g.drawRoundedRectangle (body, 5.0f, 1.0f);

        // Inside an 8 by 4 inset of the body, a strip up to 16 wide holds a 12-pixel LED centred
        // in it, followed by a 6-pixel gap and then the text.
        auto inner = body.reduced (8.0f, 4.0f);

        const auto strip = inner.removeFromLeft (juce::jmin (16.0f, inner.getWidth()));
        const juce::Rectangle<float> led (strip.getX() + (strip.getWidth() - 12.0f) / 2.0f,
                                          inner.getY() + (inner.getHeight() - 12.0f) / 2.0f,
                                          12.0f, 12.0f);
        // A lit LED gets a faint halo 3 pixels larger than itself.
        if (lit)
        {
            g.setColour (ledColour.withAlpha (0.3f));
            g.fillEllipse (led.expanded (3.0f));
            g.setColour (ledColour.brighter (0.25f));
        }
        else
        {
            g.setColour (wellColour.brighter (0.15f));
        }
        g.fillEllipse (led);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (led, 1.0f);

        inner.removeFromLeft (juce::jmin (6.0f, inner.getWidth()));

        g.setColour (lit ? textColour : textColour.withAlpha (0.75f));

        // With no sub-caption, the caption has the whole text area: up to two lines at 0.62 of its
        // height, capped at 22. Otherwise the caption takes the top 55 percent on one line, and
        // the sub-caption fills the rest in a smaller, dimmer font.
        if (subCaption.isEmpty())
        {
            g.setFont (panelFont (juce::jmin (0.62f * inner.getHeight(), 22.0f)));
            g.drawFittedText (caption, inner.toNearestInt(), juce::Justification::centredLeft, 2, 0.7f);
        }
        else
        {
            g.setFont (panelFont (20.0f));
            const auto captionArea = inner.removeFromTop (0.55f * inner.getHeight());
            g.drawFittedText (caption, captionArea.toNearestInt(), juce::Justification::bottomLeft, 1, 0.7f);

            g.setColour (dimColour);
            g.setFont (panelFont (16.0f));
            g.drawFittedText (subCaption, inner.toNearestInt(), juce::Justification::topLeft, 2, 0.8f);
        }
    }

protected:
    // These are protected so that Switch's attachment callback can set them directly.
    juce::String caption;
    juce::String subCaption;
    bool lit = false;
    juce::Colour ledColour = amberColour;

public:
    std::function<void()> onClick;

private:
    bool pressed = false;
};

//==============================================================================
/** A station bound to a two-choice parameter: it shows the current choice, lights in
    the second position and toggles the parameter when clicked. */
class Switch : public Station
{
public:
    Switch (juce::RangedAudioParameter& parameter, juce::String firstLabel, juce::String secondLabel, juce::String captionText)
        : param (parameter),
          label0 (std::move (firstLabel)),
          label1 (std::move (secondLabel))
    {
        // The constructor's caption text goes under the label; the caption line itself shows the
        // current choice.
        subCaption = std::move (captionText);

        attachment = std::make_unique<juce::ParameterAttachment> (param,
                                                                  [this] (float v)
                                                                  {
                                                                      // For a two-choice parameter the plain value is 0 or
                                                                      // 1. Any value other than 0 shows the second label
                                                                      // and lights the LED.
                                                                      position = (int) v;
                                                                      lit = (position != 0);
                                                                      caption = position != 0 ? label1 : label0;
                                                                      repaint();
                                                                  },
                                                                  nullptr);
        attachment->sendInitialUpdate();

        // The look changes only when the change comes back through the attachment.
        onClick = [this] { attachment->setValueAsCompleteGesture (position != 0 ? 0.0f : 1.0f); };
    }

    ~Switch() override = default;

private:
    juce::RangedAudioParameter& param;
    juce::String label0;
    juce::String label1;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int position = 0;
};

//==============================================================================
/** A round peak lamp; the editor's timer switches it. */
class PeakLed : public juce::Component
{
public:
    PeakLed() = default;
    ~PeakLed() override = default;

    // The lamp has no logic of its own: the editor's timer writes lit and calls repaint.
    void paint (juce::Graphics& g) override
    {
        const auto a = getLocalBounds().toFloat().reduced (3.0f, 3.0f);

        if (lit)
        {
            g.setColour (ledColour.withAlpha (0.3f));
            g.fillEllipse (a.expanded (3.0f));
        }

        g.setColour (lit ? ledColour.brighter (0.2f) : wellColour.brighter (0.15f));
        g.fillEllipse (a);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (a, 1.0f);
    }

    juce::Colour ledColour;
    bool lit = false;
};

//==============================================================================
/** The live map of the delay taps that the PROMs select: the program's audition taps
    in the L and R rows, the reverb taps (moved by their modulation) and the echo tap
    in the FB row, against one axis in U35 steps (1 step = 1 ms). */
class TapMap : public juce::Component
{
public:
    explicit TapMap (TarnwickProcessor& p)
        : processor (p)
    {
        // paint fills all of its bounds, so being opaque lets the framework skip painting what
        // lies behind.
        setOpaque (true);
    }

    ~TapMap() override = default;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (wellColour);

        const auto p = getLocalBounds().toFloat().reduced (10.0f, 8.0f);

        // The raw values are atomics, so the message thread reads them with no lock while audio
        // runs.
        const auto program = processor.apvts.getRawParameterValue (ParamIDs::program)->load();
        const auto reverbTime = processor.apvts.getRawParameterValue (ParamIDs::reverbTime)->load();
        const auto feedbackSource = processor.apvts.getRawParameterValue (ParamIDs::feedbackSource)->load();
        const auto echoDelay = processor.apvts.getRawParameterValue (ParamIDs::echoDelay)->load();

        // The axis strip at the bottom is up to 16 high; the rest is split into three equal rows
        // for L, R and FB.
        const auto axisH = juce::jmin (16.0f, p.getHeight());
        const auto rowsH = p.getHeight() - axisH;
        const juce::Rectangle<float> rows (p.getX(), p.getY(), p.getWidth(), rowsH);
        const auto axisY = (int) (p.getY() + p.getHeight() - axisH);
        const auto x0 = p.getX() + 26.0f; // room for the row labels
        const auto span = p.getWidth() - 26.0f;

        // Maps a count of U35 steps to x. 0.00390625 is 1/256, so the width after the labels spans
        // 0 to 256 steps, and a value of 128 lands in the middle.
        const auto xOf = [x0, span] (double v) { return (float) (v * 0.00390625) * span + x0; };

        g.setFont (panelFont (15.0f));
        // Grid lines fall every 50 steps from 0 to 250, each with its number in the axis strip.
        for (int gridValue = 0; gridValue <= 250; gridValue += 50)
        {
            const auto lx = (int) xOf (gridValue);
            g.setColour (dimColour.withAlpha (0.25f));
            g.drawVerticalLine (lx, rows.getY(), rows.getBottom());
            g.setColour (dimColour);
            g.drawText (juce::String (gridValue), juce::Rectangle<int> (lx - 20, axisY, 40, 16),
                        juce::Justification::centred, true);
        }

        const auto rowH = rowsH / 3.0f;
        g.setFont (panelFont (16.0f));
        g.setColour (textColour.withAlpha (0.8f));
        const char* const rowLabels[] { "L", "R", "FB" };
        for (int k = 0; k < 3; ++k)
            g.drawText (rowLabels[k], juce::Rectangle<float> (p.getX(), p.getY() + (float) k * rowH, 24.0f, rowH),
                        juce::Justification::centredLeft, true);

        const auto& proms = processor.proms;
        // Until every PROM is loaded, the U35 table is not read and only the hint is drawn.
        if (! proms.allLoaded())
        {
            g.setColour (dimColour);
            g.drawText ("load the PROMs to see the taps", rows, juce::Justification::centred, true);
            return;
        }

        const auto barH = juce::jmax (0.0f, rowH - 8.0f);

        // Each program has eight audition-tap bytes in U35 from index 128, with the program number
        // masked to 0 to 15; program 10, for example, reads indices 208 to 215. Even i (taps 1, 3,
        // 5 and 7) goes in the L row and odd i in the R row.
        for (int i = 0; i < 8; ++i)
        {
            const auto b = proms.u35[(size_t) (128 + (((int) program) & 15) * 8 + i)];
            const auto top = p.getY() + (float) (i & 1) * rowH + 4.0f;
            const auto x = xOf (b);
            g.setColour (amberColour);
            // The bar starts 14 pixels below the row top, leaving room for the tap number above
            // it.
            g.fillRect (x - 1.5f, top + 14.0f, 3.0f, barH - 14.0f);
            g.setFont (panelFont (15.0f));
            g.drawText (juce::String (i + 1), juce::Rectangle<int> ((int) x - 10, (int) top, 20, 14),
                        juce::Justification::centred, true);
        }

        const auto fbTop = p.getY() + 2.0f * rowH + 4.0f;
        // The long reverb time reads the second 16-byte block of U35 (indices 16 to 30); the
        // medium time reads the first (0 to 14).
        const auto base = reverbTime > 0.5f ? 16 : 0;
        const auto fromEcho = feedbackSource > 0.5f;

        for (int j = 0; j < 15; ++j)
        {
            // A modulation count of 16 is one step.
            const auto v = (double) proms.u35[(size_t) (base | j)] + (double) processor.getTapModulation (j) * 0.0625;
            g.setColour (fromEcho ? dimColour.withAlpha (0.4f) : brassColour);
            // Odd and even taps are drawn at different heights in the FB row so that neighbouring
            // taps stay apart. The reverb taps are dimmed when feedback comes from the echo.
            g.fillRect (xOf (v) - 1.0f, (j & 1) != 0 ? fbTop : fbTop + 0.35f * barH, 2.0f, 0.65f * barH);
        }

        // The echo tap uses modulation slot 15, and the echo delay parameter is cut to whole
        // steps. It is drawn full height and bright only when it feeds the feedback path.
        const auto echoV = (double) (int) echoDelay + (double) processor.getTapModulation (15) * 0.0625;
        g.setColour (fromEcho ? copperColour.brighter (0.2f) : dimColour.withAlpha (0.4f));
        g.fillRect (xOf (echoV) - 2.0f, fbTop, 4.0f, barH);

        // The border is drawn last so that it lies over the bars.
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawRect (getLocalBounds(), 2);
    }

private:
    TarnwickProcessor& processor;
};

//==============================================================================
struct PanelSection
{
    // Sections and labels are fixed decorations that Content paints itself, in design-space
    // pixels.
    juce::Rectangle<int> area;
    juce::String title;
};

struct PanelLabel
{
    juce::Rectangle<int> area;
    juce::String text;
    float fontHeight;
    juce::Colour colour;
    juce::Justification justification;
};

// Content is laid out in these coordinates, and the editor only scales it.
constexpr int designWidth = 1180;
constexpr int designHeight = 660;
} // namespace

//==============================================================================
/** The whole front panel, laid out once in its 1180 x 660 design space. */
class TarnwickEditor::Content : public juce::Component
{
public:
    explicit Content (TarnwickProcessor& p)
        : processor (p),
          loadButton ("LOAD PROMS...")
    {
        auto& apvts = processor.apvts;

        // The owned arrays delete the controls; every bounds value is in design pixels.
        const auto addKnob = [this, &apvts] (const juce::String& id, const juce::String& captionText, juce::Rectangle<int> bounds)
        {
            auto* knob = knobs.add (new Knob (apvts, id, captionText));
            addAndMakeVisible (knob);
            knob->setBounds (bounds);
        };

        const auto addSwitch = [this, &apvts] (const juce::String& id, const juce::String& label0, const juce::String& label1,
                                               const juce::String& captionText, juce::Rectangle<int> bounds)
        {
            // The id must exist in the state, because the parameter is dereferenced with no check.
            auto* parameter = apvts.getParameter (id);
            auto* sw = switches.add (new Switch (*parameter, label0, label1, captionText));
            addAndMakeVisible (sw);
            sw->setBounds (bounds);
        };

        setSize (designWidth, designHeight);

        // paint draws each section as a framed box with its title and a rule after the title.
        sections.add ({ { 16, 56, 170, 588 }, "INPUT" });
        sections.add ({ { 198, 56, 600, 330 }, "AUDITION DELAYS  (odd taps left, even taps right)" });
        sections.add ({ { 810, 56, 354, 330 }, "OUTPUT" });
        sections.add ({ { 198, 398, 600, 246 }, "REVERB / ECHO FEEDBACK" });
        sections.add ({ { 810, 398, 354, 246 }, "TAP MAP  (PROMS LIVE)" });

        addKnob (ParamIDs::input, "INPUT", { 34, 92, 134, 184 });

        labels.add ({ { 28, 318, 146, 22 }, "PEAK  (dB)", 19.0f, textColour, juce::Justification::centred });

        // The LEDs are listed top to bottom in the order the timer maps the peak bits to them.
        const juce::Colour ledColours[] { ledRedColour, ledYellowColour, ledGreenColour, ledGreenColour };
        const char* const ledTexts[] { "LIMIT", "-6", "-15", "-30" };
        for (int i = 0; i < 4; ++i)
        {
            // The lamps sit 44 pixels apart, at y = 352, 396, 440 and 484.
            const auto y = 352 + 44 * i;
            auto* led = leds.add (new PeakLed());
            led->ledColour = ledColours[i];
            addAndMakeVisible (led);
            led->setBounds (62, y, 26, 26);
            labels.add ({ { 98, y, 80, 26 }, ledTexts[i], 21.0f, textColour, juce::Justification::centredLeft });
        }

        labels.add ({ { 28, 524, 150, 20 }, "CONVERTER IDLE", 17.0f, textColour, juce::Justification::centred });

        bankStation.onClick = [this]
        {
            // XOR with 8 switches the bank and keeps the slot, so program 3 becomes 11 and 11
            // becomes 3. programAttachment is made later in this constructor, but only a click
            // after construction runs this code.
            programAttachment->setValueAsCompleteGesture ((float) juce::jlimit (0, 15, currentProgram ^ 8));
        };
        addAndMakeVisible (bankStation);
        bankStation.setBounds (214, 92, 100, 116);

        for (int i = 0; i < 8; ++i)
        {
            auto* station = programStations.add (new Station());
            addAndMakeVisible (station);
            // The stations form a grid of four by two; for example, i = 5 sits at (442, 152).
            station->setBounds (324 + 118 * (i % 4), 92 + 60 * (i / 4), 112, 56);
            station->onClick = [this, i]
            {
                // The bank bit is kept and the low three bits are replaced: with program 12
                // selected, clicking i = 2 gives 10.
                programAttachment->setValueAsCompleteGesture ((float) juce::jlimit (0, 15, (currentProgram & 8) | i));
            };
        }

        // The attachment is made only after the stations exist, because the initial update runs
        // programChanged, which indexes programStations. At that point tapMap is still null, which
        // programChanged checks.
        programAttachment = std::make_unique<juce::ParameterAttachment> (*apvts.getParameter (ParamIDs::program),
                                                                         [this] (float v) { programChanged (v); },
                                                                         nullptr);
        programAttachment->sendInitialUpdate();

        addKnob (ParamIDs::delays[0], "DELAYS 1&2", { 226, 222, 110, 160 });
        addKnob (ParamIDs::delays[1], "DELAYS 3&4", { 366, 222, 110, 160 });
        addKnob (ParamIDs::delays[2], "DELAYS 5&6", { 506, 222, 110, 160 });
        addKnob (ParamIDs::delays[3], "DELAYS 7&8", { 646, 222, 110, 160 });
        addKnob (ParamIDs::direct, "DIRECT", { 836, 92, 120, 170 });
        addKnob (ParamIDs::outputTrim, "TRIM (PLUG-IN)", { 1018, 92, 120, 170 });
        addSwitch (ParamIDs::outputMode, "MIXED", "DRY", "direct + delays / direct", { 836, 296, 302, 58 });
        addSwitch (ParamIDs::converterIdle, "QUIET", "TOGGLING", "plug-in option", { 26, 548, 150, 58 });
        addKnob (ParamIDs::feedback, "FEEDBACK", { 218, 430, 118, 168 });
        addKnob (ParamIDs::lfEq, "LF EQ", { 352, 436, 104, 160 });
        addKnob (ParamIDs::hfEq, "HF EQ", { 470, 436, 104, 160 });
        addSwitch (ParamIDs::feedbackSource, "REVERB", "ECHO", "feedback from", { 596, 430, 190, 56 });
        addSwitch (ParamIDs::reverbTime, "MEDIUM", "LONG", "reverb taps", { 596, 492, 190, 56 });

        // The parameter is taken as a reference, so the echo delay id must exist.
        echoDelayBox = std::make_unique<ValueBox> (*apvts.getParameter (ParamIDs::echoDelay), "ECHO DELAY");
        addAndMakeVisible (*echoDelayBox);
        echoDelayBox->setBounds (600, 556, 182, 70);

        tapMap = std::make_unique<TapMap> (processor);
        addAndMakeVisible (*tapMap);
        tapMap->setBounds (822, 428, 330, 206);

        loadButton.onClick = [this] { choose(); };
        addAndMakeVisible (loadButton);
        loadButton.setBounds (1004, 12, 160, 30);
    }

    ~Content() override = default;

    // The panel is drawn once in design space; the editor's transform scales everything, text
    // included.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (panelColour);

        // Faint scan lines; the fixed seed gives the same noise on every paint.
        juce::Random random (1234);
        // One faint line is drawn every second row, each randomly light or dark with a random
        // alpha between 0.012 and 0.03.
        for (int y = 0; y < getHeight(); y += 2)
        {
            const auto colour = random.nextBool() ? juce::Colours::white : juce::Colours::black;
            const auto f = random.nextFloat();
            g.setColour (colour.withAlpha (0.012f + 0.018f * f));
            g.fillRect (0, y, getWidth(), 1);
        }

        g.setColour (textColour);
        g.setFont (panelFont (30.0f));
        g.drawText ("T A R N W I C K", juce::Rectangle<int> (22, 10, 300, 34), juce::Justification::centredLeft, true);

        // The status text comes from the editor's timer, but its colour is judged here on each
        // paint from whether all PROMs are loaded.
        const auto& proms = processor.proms;
        const auto complete = proms.allLoaded();
        g.setColour (complete ? amberColour : copperColour.brighter (0.2f));
        g.setFont (panelFont (19.0f));
        g.drawFittedText (statusText, juce::Rectangle<int> (300, 12, 690, 30), juce::Justification::centred, 1, 0.6f);

        g.setColour (copperColour.withAlpha (0.7f));
        g.fillRect (16, 48, 1148, 1);

        for (const auto& section : sections)
        {
            const auto r = section.area.toFloat();

            g.setColour (juce::Colours::black.withAlpha (0.18f));
            g.fillRoundedRectangle (r, 6.0f);
            g.setColour (copperColour.withAlpha (0.75f));
            g.drawRoundedRectangle (r, 6.0f, 1.3f);
            g.setColour (brassColour.withAlpha (0.25f));
            g.drawRoundedRectangle (r.reduced (4.0f), 4.0f, 0.8f);

            const auto t = r.reduced (12.0f, 0.0f).withHeight (juce::jmin (26.0f, r.getHeight()));
            const auto font = panelFont (20.0f);
            g.setColour (textColour.withAlpha (0.9f));
            g.setFont (font);
            g.drawText (section.title, t, juce::Justification::centredLeft, true);

            g.setColour (copperColour.withAlpha (0.5f));
            // The rule starts 10 pixels after the title text and runs to the end of the title
            // strip.
            const auto w = font.getStringWidthFloat (section.title);
            g.fillRect (juce::Rectangle<float> (t.getX() + w + 10.0f, t.getY() + t.getHeight() * 0.5f,
                                                t.getWidth() - (w + 10.0f), 1.0f));
        }

        for (const auto& label : labels)
        {
            g.setColour (label.colour);
            g.setFont (panelFont (label.fontHeight));
            // A label may wrap to four lines and be squeezed to 0.8 of its width to fit.
            g.drawFittedText (label.text, label.area, label.justification, 4, 0.8f);
        }
    }

    /** Opens the PROM file chooser; the load runs when the dialog returns. */
    void choose()
    {
        // The chooser is kept as a member because the dialog is asynchronous and has to outlive
        // this call; a new call replaces it.
        chooser = std::make_unique<juce::FileChooser> ("Select the PROM images (U15, U35, ADS-1): files, a folder or a .zip",
                                                       juce::File(), "*", true, false, nullptr);

        const auto chooserFlags = juce::FileBrowserComponent::openMode
                         | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::canSelectDirectories
                         | juce::FileBrowserComponent::canSelectMultipleItems;

        // The SafePointer makes the callback do nothing if the panel has been deleted while the
        // dialog was open.
        chooser->launchAsync (chooserFlags, [safeThis = juce::Component::SafePointer<Content> (this)] (const juce::FileChooser& fc)
        {
            if (safeThis == nullptr)
                return;

            const auto report = loadChosenProms (safeThis->processor, fc.getResults());
            // No files chosen, as when the dialog is cancelled, means no message box.
            if (! report.has_value())
                return;

            juce::AlertWindow::showMessageBoxAsync (report->icon, report->title, report->message);
            // The status line's colour follows at once; its text on the next timer tick.
            safeThis->repaint();
        });
    }

    TarnwickProcessor& processor;
    juce::OwnedArray<Knob> knobs;
    juce::OwnedArray<Station> programStations;
    juce::OwnedArray<Switch> switches;
    juce::OwnedArray<PeakLed> leds;
    Station bankStation;
    std::unique_ptr<ValueBox> echoDelayBox;
    std::unique_ptr<TapMap> tapMap;
    juce::TextButton loadButton;
    juce::String statusText;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::ParameterAttachment> programAttachment;
    int currentProgram = 0;
    juce::Array<PanelLabel> labels;
    juce::Array<PanelSection> sections;

private:
    void programChanged (float v)
    {
        // Bit 8 of the program number picks the bank, and the low three bits pick the station.
        currentProgram = (int) v;
        const auto bank = currentProgram & 8;

        if (bank != 0)
            bankStation.setState ("BANK II", "clusters, repeats", true);
        else
            bankStation.setState ("BANK I", "rooms, combs", false);

        // Only the station whose index equals the low three bits is lit; its name comes from
        // programNames at bank plus index.
        for (int i = 0; i < 8; ++i)
            programStations[i]->setState (programNames[bank | i], {}, i == (currentProgram & 7));

        // tapMap is still null during the constructor's initial update.
        if (tapMap != nullptr)
            tapMap->repaint();
    }
};

//==============================================================================
TarnwickEditor::TarnwickEditor (TarnwickProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    // Set on the editor so every child inherits it. It is reset in the destructor before the
    // member it points to is destroyed.
    setLookAndFeel (&lookAndFeel);

    content = std::make_unique<Content> (p);
    addAndMakeVisible (*content);

    setResizable (true, true);
    // The limits are 0.6 to 2 times the design size, and the starting size is 0.85 times (1003 x
    // 561). The fixed ratio keeps width and height matched.
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setResizeLimits (708, 396, 2360, 1320);
    setSize (1003, 561);

    startTimerHz (30);
}

TarnwickEditor::~TarnwickEditor()
{
    // No tick may reach a content that is being torn down.
    stopTimer();
    setLookAndFeel (nullptr);
}

// Nothing is drawn here, because the scaled content always covers the whole editor.
void TarnwickEditor::paint (juce::Graphics&)
{
}

void TarnwickEditor::resized()
{
    // The scale comes from the width alone, and the fixed aspect ratio makes the height agree: a
    // width of 1003 gives a scale of 0.85 and content drawn at 1003 x 561.
    const auto scale = (float) getWidth() / (float) designWidth;
    content->setTransform (juce::AffineTransform::scale (scale));
}

void TarnwickEditor::timerCallback()
{
    // Only the low four bits are read, one per lamp.
    const auto bits = static_cast<TarnwickProcessor&> (processor).getPeakBits();

    // LED 0 ("LIMIT") shows bit 3, down to LED 3 ("-30") with bit 0.
    for (int i = 0; i < content->leds.size(); ++i)
    {
        auto* led = content->leds[i];
        // For example, bits 0011 light "-15" and "-30" and leave "LIMIT" and "-6" dark.
        const auto bit = ((bits >> (3 - i)) & 1) != 0;
        if (led->lit != bit)
        {
            led->lit = bit;
            led->repaint();
        }
    }

    const auto status = static_cast<TarnwickProcessor&> (processor).promStatus;
    // The text is compared first, so the header is repainted only when the status changes, not on
    // every tick.
    if (status != content->statusText)
    {
        content->statusText = status;
        // The header band: status line and rule.
        content->repaint (0, 0, content->getWidth(), 50);
    }

    // The tap map is repainted on every tick because the modulation moves the reverb and echo
    // taps.
    content->tapMap->repaint();

    // Forces the repaints queued above to be drawn on this tick, rather than whenever each window
    // would otherwise draw them.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}

//==============================================================================
namespace
{
// The box grows with its text: a load of thousands of files, or an archive entry named
// with thousands of characters, would make it larger than any screen.
constexpr int maxShownReportLines = 25;
constexpr int maxShownLineLength = 200;

/** The report as the box shows it: its first lines, a note of how many more there were,
    and its last line, which sums the load up; over-long lines are cut. */
juce::String shownReport (const juce::String& report)
{
    // Trailing newlines are trimmed first so the last line is a real line rather than an empty
    // token; an empty report gives no lines and an empty string.
    juce::StringArray lines;
    lines.addTokens (report.trimCharactersAtEnd ("\n"), "\n", "");

    for (auto& line : lines)
        if (line.length() > maxShownLineLength)
            line = line.substring (0, maxShownLineLength - 1) + juce::String::charToString (0x2026);

    if (lines.size() > maxShownReportLines)
    {
        // The last line is kept and the surplus is replaced by one note. For example, 40 lines
        // give hidden = 16: indices 23 to 38 are removed and the note is put at index 23, leaving
        // 23 lines, the note and the last line, 25 in all.
        const int hidden = lines.size() - maxShownReportLines + 1;
        lines.removeRange (maxShownReportLines - 2, hidden);
        lines.insert (maxShownReportLines - 2, "... and " + juce::String (hidden) + " more lines");
    }

    // A report that is not empty always ends with a newline.
    return lines.isEmpty() ? juce::String() : lines.joinIntoString ("\n") + "\n";
}
} // namespace

namespace twk
{
std::optional<PromLoadReport> loadChosenProms (TarnwickProcessor& processor, const juce::Array<juce::File>& results)
{
    // An empty selection loads nothing and shows no box.
    if (results.isEmpty())
        return std::nullopt;

    juce::String report;
    processor.loadPromFiles (results, report);

    // The title tells the state after the load, not whether this load succeeded.
    const auto& proms = processor.proms;
    // The message is the same shortened report in both cases; only the icon and the title change.
    if (proms.allLoaded())
        return PromLoadReport { juce::MessageBoxIconType::InfoIcon, "PROMs loaded", shownReport (report) };

    return PromLoadReport { juce::MessageBoxIconType::WarningIcon, "PROMs incomplete", shownReport (report) };
}
} // namespace twk
