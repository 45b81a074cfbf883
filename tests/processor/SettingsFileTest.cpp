// The stand-alone wrapper and the processor keep their keys in one settings file.
// These tests play a real run with the framework's own plug-in holder: the holder
// and the processor are the ones the application builds, on the settings object the
// application shares, with the user's folders pointed at a folder of the test's own.

#include "ProcessorTestSupport.h"
#include "SettingsFile.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using twktest::ScopedHome;
using twktest::sameImages;

using twktest::syntheticPromFiles;

/** What the application does around its window: one settings object, shared. */
struct ApplicationRun
{
    ApplicationRun()
    {
        appProperties.setStorageParameters (twk::settingsOptions());
        twk::shareSettings (appProperties.getUserSettings());
        holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
    }

    /** The order of a quit: state saved, window position stored as the window goes,
        the holder deleted (it stores the audio setup), then the application's last save. */
    void quit()
    {
        holder->savePluginState();
        settings()->setValue ("windowX", 321);
        settings()->setValue ("windowY", 54);
        holder = nullptr;
        twk::shareSettings (nullptr);
        appProperties.saveIfNeeded();
    }

    juce::PropertiesFile* settings() { return appProperties.getUserSettings(); }
    TarnwickProcessor& processor() { return *dynamic_cast<TarnwickProcessor*> (holder->processor.get()); }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandalonePluginHolder> holder;
};

} // namespace

TEST (SettingsFile, IsTheWrappersFile)
{
    ScopedHome home;
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };

    // The wrapper's own place: on Windows the roaming application-data folder.
   #if JUCE_WINDOWS
    const auto expected = home.home.folder.getChildFile ("AppData/Roaming/Tarnwick/Tarnwick.settings");
   #else
    const auto expected = home.home.folder.getChildFile (".config/Tarnwick.settings");
   #endif
    EXPECT_EQ (processor.getSettings()->getFile(), expected);
    EXPECT_EQ (twk::settingsOptions().getDefaultFile(), expected);
    EXPECT_EQ (processor.getSettings(), processor.getSettings());

    // Within the application the processor writes into the application's own object.
    juce::ApplicationProperties appProperties;
    appProperties.setStorageParameters (twk::settingsOptions());
    twk::shareSettings (appProperties.getUserSettings());
    TarnwickProcessor inApp { searchFolder.folder };
    EXPECT_EQ (inApp.getSettings(), appProperties.getUserSettings());
    twk::shareSettings (nullptr);
}

TEST (SettingsFile, ImagesAndWrapperKeysSurviveARunAndTheNextStart)
{
    ScopedHome home;
    const auto file = twk::settingsOptions().getDefaultFile();

    {
        ApplicationRun run;
        auto& processor = run.processor();
        EXPECT_FALSE (processor.proms.u15Loaded);

        juce::String report;
        EXPECT_TRUE (processor.loadPromFiles (syntheticPromFiles(), report)) << report;
        EXPECT_TRUE (sameImages (processor.proms, twktest::syntheticProms()));

        // The load saved the file at once, and the images are in it.
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (file.loadFileAsString().contains ("promADS1Name"));

        // The wrapper's own writes in between: its setup, and its timer's save.
        run.holder->saveAudioDeviceState();
        run.settings()->saveIfNeeded();

        processor.apvts.getParameter (twk::ParamIDs::program)->setValueNotifyingHost (
            processor.apvts.getParameter (twk::ParamIDs::program)->convertTo0to1 (9.0f));
        run.quit();
    }

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    for (auto* key : { "promU15", "promU35", "promADS1", "promU15Name", "promU35Name", "promADS1Name",
                       "windowX", "windowY", "filterState", "shouldMuteInput" })
        EXPECT_NE (xml->getChildByAttribute ("name", key), nullptr) << key;
    EXPECT_EQ (xml->getChildByAttribute ("name", "promU35Name")->getStringAttribute ("val"), "u35.bin");

    {
        ApplicationRun run;
        auto& processor = run.processor();
        EXPECT_TRUE (sameImages (processor.proms, twktest::syntheticProms()));
        EXPECT_TRUE (processor.promStatus.startsWith ("PROMs loaded")) << processor.promStatus;
        EXPECT_EQ (run.settings()->getIntValue ("windowX"), 321);
        EXPECT_EQ (run.settings()->getIntValue ("windowY"), 54);
        EXPECT_EQ (processor.apvts.getParameter (twk::ParamIDs::program)->getCurrentValueAsText(), "Cloud");

        // "Reset to default state": a new processor, default parameters, the images kept.
        run.holder->deletePlugin();
        run.settings()->removeValue ("filterState");
        run.holder->createPlugin();
        run.holder->startPlaying();
        auto& fresh = run.processor();
        EXPECT_TRUE (sameImages (fresh.proms, twktest::syntheticProms()));
        EXPECT_EQ (fresh.apvts.getParameter (twk::ParamIDs::program)->getCurrentValueAsText(), "Room 2");
        run.quit();
    }

    const auto after = juce::parseXML (file);
    ASSERT_NE (after, nullptr);
    EXPECT_NE (after->getChildByAttribute ("name", "promU15"), nullptr);
    EXPECT_NE (after->getChildByAttribute ("name", "windowX"), nullptr);
}

TEST (SettingsFile, ImageKeysAreLowerCaseHexWithTheirNames)
{
    ScopedHome home;
    twktest::TempFolder searchFolder;
    const auto proms = twktest::syntheticProms();

    {
        TarnwickProcessor processor { searchFolder.folder };
        juce::String report;
        ASSERT_TRUE (processor.loadPromFiles (syntheticPromFiles(), report)) << report;
    }

    // The processor's own object (as in a plug-in host) saved the same file.
    juce::PropertiesFile file (twk::settingsOptions());
    const auto u15 = file.getValue ("promU15");
    EXPECT_EQ (u15.length(), 512);
    EXPECT_EQ (u15, juce::String::toHexString (proms.u15.data(), 256, 0));
    EXPECT_EQ (u15, u15.toLowerCase());
    EXPECT_EQ (file.getValue ("promADS1").length(), 64);
    EXPECT_EQ (file.getValue ("promU15Name"), "u15.bin");
    EXPECT_EQ (file.getValue ("promADS1Name"), "ads1.bin");
}
