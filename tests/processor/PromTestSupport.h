#pragma once

#include "SettingsFile.h"
#include "SharedCodeTestSupport.h"
#include "SyntheticProms.h"
#include "TarnwickProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace twktest
{
/** Each test starts with no settings file and a scratch folder of its own; the
    processor's start-up search looks into an empty folder unless a test fills it. */
class PromTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        settingsFile().deleteFile();
        ASSERT_TRUE (root.isDirectory());
        startFolder = root.getChildFile ("app");
        ASSERT_TRUE (startFolder.createDirectory());
    }

    void TearDown() override
    {
        settingsFile().deleteFile();
    }

    /** The settings as they stand on disk. */
    static std::unique_ptr<juce::PropertiesFile> settingsOnDisk()
    {
        return std::make_unique<juce::PropertiesFile> (twk::settingsOptions());
    }

    std::unique_ptr<TarnwickProcessor> makeProcessor() const
    {
        return std::make_unique<TarnwickProcessor> (startFolder);
    }

    static std::vector<uint8_t> synthetic (const char* name)
    {
        auto bytes = readFile (promDataDir() + "/" + name);
        EXPECT_FALSE (bytes.empty()) << name;
        return bytes;
    }

    static juce::File write (const juce::File& file, const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    static juce::File write (const juce::File& file, const std::string& text)
    {
        return write (file, std::vector<uint8_t> (text.begin(), text.end()));
    }

    static std::string hex (const std::vector<uint8_t>& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;

        for (auto b : bytes)
        {
            s += digits[b >> 4];
            s += digits[b & 15];
        }

        return s;
    }

    TempFolder scratch;
    const juce::File root = scratch.folder;
    juce::File startFolder;
};

/** PromTest with one processor, made after the folders and gone before they are removed. */
class PromProcessorTest : public PromTest
{
public:
    void SetUp() override
    {
        PromTest::SetUp();
        processor = makeProcessor();
    }

    void TearDown() override
    {
        processor.reset();
        PromTest::TearDown();
    }

    std::unique_ptr<TarnwickProcessor> processor;
};

template <size_t N>
std::vector<uint8_t> bytesOf (const std::array<uint8_t, N>& image)
{
    return { image.begin(), image.end() };
}
} // namespace twktest
