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
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
using twktest::ScopedHome;
using twktest::repeated;
using twktest::sameImages;

using twktest::syntheticPromFiles;

/** What the application does around its window: one settings object, opened through
    the checks, and shared. */
struct ApplicationRun
{
    ApplicationRun()
        : opened (twk::openSettings (twk::settingsOptions()))
    {
        twk::shareSettings (settings());
        holder = std::make_unique<juce::StandalonePluginHolder> (settings(), false);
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
        settings()->saveIfNeeded();
    }

    juce::PropertiesFile* settings() { return opened.settings.get(); }
    TarnwickProcessor& processor() { return *dynamic_cast<TarnwickProcessor*> (holder->processor.get()); }

    twk::OpenedSettings opened;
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
    auto opened = twk::openSettings (twk::settingsOptions());
    twk::shareSettings (opened.settings.get());
    TarnwickProcessor inApp { searchFolder.folder };
    EXPECT_EQ (inApp.getSettings(), opened.settings.get());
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

//==============================================================================
// Files that cannot be read whole are kept aside, never overwritten, and the user is told.

namespace
{
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string settingsWith (const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

/** A settings file as the application writes it: images, audio set-up, state, window. */
std::string realSettingsFile()
{
    static const std::string text = []
    {
        ScopedHome home;
        {
            ApplicationRun run;
            juce::String report;
            run.processor().loadPromFiles (syntheticPromFiles(), report);
            run.holder->saveAudioDeviceState();
            run.quit();
        }
        return bytesOf (twktest::settingsFile());
    }();

    return text;
}

/** The framework's compressed binary form of a settings file. */
std::string compressedBinaryForm()
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));
    {
        juce::GZIPCompressorOutputStream gzip (out);
        gzip.writeInt (1);
        gzip.writeString ("promADS1");
        gzip.writeString (juce::String::repeatedString ("ad", 32));
    }
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

juce::Array<juce::File> keptFiles()
{
    return twktest::settingsFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                                         "Tarnwick.settings.unreadable-*");
}

/** The kind of file (regular, directory, FIFO, ...), links not followed. */
std::filesystem::file_type fileType (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::symlink_status (std::filesystem::u8path (file.getFullPathName().toStdString()), error).type();
}

struct DamagedFile
{
    const char* name;
    std::function<void (const juce::File&)> make;
};

std::ostream& operator<< (std::ostream& out, const DamagedFile& d) { return out << d.name; }

// Each of these crashed, hung, or lost the user's images at the next save.
const DamagedFile damagedFiles[] = {
    { "CutShort", [] (const juce::File& f) { const auto t = realSettingsFile(); writeBytes (f, t.substr (0, t.size() / 2)); } },
    { "PromValueWithBytes80ToBF",
      [] (const juce::File& f) { writeBytes (f, settingsWith ("<VALUE name=\"promU15\" val=\"00" + std::string (600, '\xb5') + "\"/>\n")); } },
    { "InstructionThenText", [] (const juce::File& f) { writeBytes (f, "<PROPERTIES><?a?>x"); } },
    { "SelfReferencingEntity",
      [] (const juce::File& f)
      { writeBytes (f, "<!DOCTYPE PROPERTIES [<!ENTITY e \"&&e;\">]>\n<PROPERTIES><VALUE name=\"windowX\" val=\"&e;\"/></PROPERTIES>\n"); } },
    { "ExternalEntityNamingDevZero",
      [] (const juce::File& f)
      { writeBytes (f, "<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">\n<PROPERTIES><VALUE name=\"windowX\" val=\"&e;\"/></PROPERTIES>\n"); } },
    { "InvalidUtf8", [] (const juce::File& f) { writeBytes (f, "<PROPERTIES><VALUE name=\"windowX\" val=\"\xf4"); } },
    { "CompressedBinaryForm", [] (const juce::File& f) { writeBytes (f, compressedBinaryForm()); } },
    { "DeepNesting", [] (const juce::File& f) { writeBytes (f, "<PROPERTIES>" + repeated ("<a>", 100000)); } },
    // Values that the wrapper or the framework's next save hand to the XML reader or the
    // base-64 decoder.
    { "AudioSetupWithAnEntity",
      [] (const juce::File& f)
      {
          writeBytes (f, settingsWith ("<VALUE name=\"audioSetup\" val=\"&lt;!DOCTYPE a [&lt;!ENTITY e &quot;&amp;&amp;e;&quot;&gt;]&gt;"
                                       "&lt;a&gt;&amp;e;&lt;/a&gt;\"/>\n"));
      } },
    // Text beside elements in a value, which the framework's property file writes back as
    // text at the next start, or the wrapper as it quits.
    { "MixedContent",
      [] (const juce::File& f) { writeBytes (f, "<PROPERTIES><VALUE name=\"x\"><A>t<B><C/></B></A></VALUE></PROPERTIES>"); } },
    { "MixedContentWithCData",
      [] (const juce::File& f) { writeBytes (f, settingsWith ("<VALUE name=\"x\"><A><![CDATA[t]]><B><C/></B></A></VALUE>\n")); } },
    { "TextAfterAnElement",
      [] (const juce::File& f) { writeBytes (f, settingsWith ("<VALUE name=\"x\"><A><B><C/></B>t</A></VALUE>\n")); } },
    { "AudioSetupWithMixedContent",
      [] (const juce::File& f)
      {
          writeBytes (f, settingsWith ("<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;t&lt;B&gt;&lt;C/&gt;&lt;/B&gt;&lt;/DEVICESETUP&gt;\"/>\n"));
      } },
    { "StateDeclaringANegativeSize", [] (const juce::File& f) { writeBytes (f, settingsWith ("<VALUE name=\"filterState\" val=\"-1.AAAA\"/>\n")); } },
    // Not readable at all (the tests run as root, so a file without read permission would
    // still be read): a folder, and a FIFO, whose opening would block.
    { "Folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); } },
   #if ! JUCE_WINDOWS
    { "Fifo",
      [] (const juce::File& f)
      {
          ASSERT_TRUE (f.getParentDirectory().createDirectory());
          ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
      } },
   #endif
};

class DamagedSettings : public ::testing::TestWithParam<DamagedFile>
{
protected:
    void SetUp() override { realSettingsFile(); } // made in a home of its own first

    ScopedHome home;
};
} // namespace

TEST_P (DamagedSettings, AreKeptAsideNeverOverwrittenAndReported)
{
    const auto file = twktest::settingsFile();
    GetParam().make (file);
    const auto type = fileType (file);
    const auto original = type == std::filesystem::file_type::regular ? bytesOf (file) : std::string();

    {
        ApplicationRun run;
        auto& processor = run.processor();
        EXPECT_FALSE (processor.proms.u15Loaded || processor.proms.ads1Loaded);

        const auto kept = keptFiles();
        ASSERT_EQ (kept.size(), 1);
        const auto stamp = kept[0].getFileName().fromFirstOccurrenceOf ("Tarnwick.settings.unreadable-", false, false);
        EXPECT_TRUE (stamp.length() == 15 && stamp[8] == '-' && stamp.removeCharacters ("-").containsOnly ("0123456789"))
            << kept[0].getFileName();
        EXPECT_TRUE (run.opened.notice.contains (kept[0].getFullPathName())) << run.opened.notice;
        EXPECT_TRUE (run.opened.notice.contains ("fresh settings")) << run.opened.notice;

        juce::String report;
        ASSERT_TRUE (processor.loadPromFiles (syntheticPromFiles(), report)) << report;
        run.quit();
    }

    const auto kept = keptFiles();
    ASSERT_EQ (kept.size(), 1);

    EXPECT_EQ (fileType (kept[0]), type);
    if (type == std::filesystem::file_type::regular)
    {
        EXPECT_TRUE (bytesOf (kept[0]) == original);
    }

    // The fresh file holds this run's images and the wrapper's keys, and reads whole at
    // the next start, which has nothing to report.
    juce::PropertiesFile onDisk (twk::settingsOptions());
    EXPECT_TRUE (onDisk.isValidFile());
    EXPECT_EQ (onDisk.getValue ("promADS1Name"), "ads1.bin");
    EXPECT_TRUE (onDisk.containsKey ("windowX"));

    ApplicationRun next;
    EXPECT_TRUE (next.opened.notice.isEmpty()) << next.opened.notice;
    EXPECT_TRUE (sameImages (next.processor().proms, twktest::syntheticProms()));
    EXPECT_EQ (keptFiles().size(), 1);
    next.quit();
}

INSTANTIATE_TEST_SUITE_P (Cases, DamagedSettings, ::testing::ValuesIn (damagedFiles),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (SettingsFile, TheProcessorsOwnObjectKeepsADamagedFileAsideToo)
{
    ScopedHome home;
    twktest::TempFolder searchFolder;
    const auto file = twktest::settingsFile();
    const auto original = realSettingsFile().substr (0, 300);
    writeBytes (file, original);

    {
        TarnwickProcessor processor { searchFolder.folder };
        ASSERT_EQ (keptFiles().size(), 1);
        EXPECT_FALSE (processor.proms.u15Loaded);
        juce::String report;
        ASSERT_TRUE (processor.loadPromFiles (syntheticPromFiles(), report));
    }

    EXPECT_TRUE (bytesOf (keptFiles()[0]) == original);
    TarnwickProcessor next { searchFolder.folder };
    EXPECT_TRUE (sameImages (next.proms, twktest::syntheticProms()));
}

TEST (SettingsFile, AKeptFileIsNeverReplacedByTheNext)
{
    ScopedHome home;
    const auto file = twktest::settingsFile();
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    const auto earlier = file.getSiblingFile ("Tarnwick.settings.unreadable-" + stamp);
    writeBytes (earlier, "earlier");
    writeBytes (file, "damaged");

    const auto opened = twk::openSettings (twk::settingsOptions());
    EXPECT_EQ (keptFiles().size(), 2);
    EXPECT_EQ (bytesOf (earlier), "earlier");
    EXPECT_FALSE (file.exists());
}

TEST (SettingsFile, AFileThatCannotBeMovedAsideIsNeverWritten)
{
    // A name so long that no longer name can be made beside it.
    twktest::TempFolder folder;
    auto options = twk::settingsOptions();
    options.folderName = folder.folder.getFullPathName();
    options.applicationName = juce::String::repeatedString ("x", 230);
    const auto file = options.getDefaultFile();
    writeBytes (file, "<PROPERTIES><?a?>x");

    const auto opened = twk::openSettings (options);
    EXPECT_TRUE (opened.notice.contains ("could not be moved aside")) << opened.notice;
    EXPECT_TRUE (opened.notice.contains (file.getFullPathName()));
    EXPECT_EQ (opened.settings->getAllProperties().size(), 0);

    opened.settings->setValue ("promU15", "00");
    EXPECT_FALSE (opened.settings->saveIfNeeded());
    EXPECT_EQ (bytesOf (file), "<PROPERTIES><?a?>x");
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (SettingsFile, WellFormedFilesReadAsTheFrameworkReadsThem)
{
    const std::string hex512 = juce::String::repeatedString ("0f", 256).toStdString();
    const std::string handWritten =
        "\xef\xbb\xbf<?xml version='1.0' encoding='UTF-8'?>\r\n<!-- by hand -->\r\n<PROPERTIES>\r\n"
        "  <VALUE name='promU15' val='" + hex512 + "'/>\r\n"
        "  <VALUE name=\"promU35\" val=\"" + hex512.substr (0, 510) + "\"/>\r\n" // too short: ignored
        "  <VALUE name=\"promADS1\" val=\"not hex\"/>\r\n"                       // ignored
        "  <VALUE name=\"promU15Name\" val=\"caf&#233; &amp; &#x1F600; &lt;u15&gt;&#10;\"/>\r\n"
        "  <!-- a comment --><VALUE name=\"lastStateFile\" val=\"/tmp/a &quot;b&quot;.state\"/>\r\n"
        "  <VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"x\"/></VALUE>\r\n"
        "  <VALUE name=\"someOtherKey\" val=\"&lt;b&gt;bold&lt;/b&gt;\"/>\r\n"
        "</PROPERTIES>\r\n" + std::string (3, '\0');

    for (const auto& text : { realSettingsFile(), handWritten, std::string ("<PROPERTIES/>") })
    {
        ScopedHome home;
        writeBytes (twktest::settingsFile(), text);

        juce::PropertiesFile asTheFrameworkReadsIt (twk::settingsOptions());
        ASSERT_TRUE (asTheFrameworkReadsIt.isValidFile());

        twktest::TempFolder searchFolder;
        const auto opened = twk::openSettings (twk::settingsOptions());
        EXPECT_TRUE (opened.notice.isEmpty()) << opened.notice;
        EXPECT_TRUE (keptFiles().isEmpty());
        EXPECT_EQ (opened.settings->getAllProperties().getDescription(), asTheFrameworkReadsIt.getAllProperties().getDescription());
        EXPECT_EQ (opened.settings->getFile(), twktest::settingsFile());
    }

    // The hand-written file's images: U15 restored, the others ignored, nothing else read.
    ScopedHome home;
    writeBytes (twktest::settingsFile(), handWritten);
    twktest::TempFolder searchFolder;
    TarnwickProcessor processor { searchFolder.folder };
    EXPECT_TRUE (processor.proms.u15Loaded);
    EXPECT_FALSE (processor.proms.u35Loaded || processor.proms.ads1Loaded);
    EXPECT_EQ (processor.getSettings()->getValue ("promU15Name"), juce::CharPointer_UTF8 ("caf\xc3\xa9 & \xf0\x9f\x98\x80 <u15>\n"));
}

TEST (SettingsFile, NamesThatLookLikeMarkupAreStoredSoTheFileReadsBack)
{
    ScopedHome home;
    twktest::TempFolder searchFolder;
    const auto u15 = twktest::syntheticProms().u15;
    const juce::juce_wchar surrogate[] = { 'u', '1', '5', 0xd800, 0 };

    const std::vector<std::pair<juce::String, juce::String>> names {
        { "<a><?x?>b-u15.bin", "\"<a><?x?>b-u15.bin\"" }, // the framework's save would loop on it
        { juce::String (juce::CharPointer_UTF32 (surrogate)), juce::CharPointer_UTF8 ("u15\xef\xbf\xbd") },
        { "<u15/>", "<u15/>" },                           // well-formed: kept as it is
    };

    for (const auto& [name, stored] : names)
    {
        {
            TarnwickProcessor processor { searchFolder.folder };
            juce::String log;
            ASSERT_TRUE (processor.parsePromImage (name, reinterpret_cast<const char*> (u15.data()), u15.size(), log));
            ASSERT_TRUE (processor.getSettings()->saveIfNeeded());
        }

        TarnwickProcessor next { searchFolder.folder };
        EXPECT_TRUE (keptFiles().isEmpty()) << name;
        EXPECT_TRUE (next.proms.u15Loaded);
        EXPECT_EQ (next.getSettings()->getValue ("promU15Name"), stored);
    }
}
