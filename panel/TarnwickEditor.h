#pragma once

#include "LookAndFeel.h"
#include "TarnwickProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

/** The plug-in's editor: installs the panel look and feel, shows the front panel
    (laid out once in a 1180 x 660 design space) scaled to the window, and carries the
    processor's meters and status to it 30 times a second. */
class TarnwickEditor : public juce::AudioProcessorEditor,
                       public juce::Timer
{
public:
    explicit TarnwickEditor (TarnwickProcessor&);
    ~TarnwickEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The 30 Hz update: peak LEDs, status line, tap map, then every pending repaint. */
    void timerCallback() override;

    /** The front panel. */
    class Content;

private:
    twk::LookAndFeel lookAndFeel;
    std::unique_ptr<Content> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwickEditor)
};

namespace twk
{
/** What the box after a PROM load shows. */
struct PromLoadReport
{
    juce::MessageBoxIconType icon;
    juce::String title;
    juce::String message;
};

/** The PROM chooser's result handling: hands the chosen files and folders to the
    processor's loader and tells what the report box shows: the load's report, cut to a
    screenful with a note of how many lines were left out. Nothing is loaded and
    nothing is returned for an empty selection (the dialog was cancelled). */
std::optional<PromLoadReport> loadChosenProms (TarnwickProcessor&, const juce::Array<juce::File>& results);
} // namespace twk
