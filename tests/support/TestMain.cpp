// The main of the test programs that link the plug-in's shared code: runs the tests
// with the framework initialised and the user's folders (HOME; on Windows the roaming
// application-data folder) pointed at a fresh temporary folder, so no test ever reads
// or writes the real user's settings. The tests run without any X server.

#include "TestEnvironment.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <exception>
#include <iostream>
#include <memory>

int main (int argc, char** argv)
{
    twktest::neverJoinAnXServer();

    std::unique_ptr<twktest::TempFolder> home;
    std::unique_ptr<twktest::ScopedUserHome> userHome;

    try
    {
        home = std::make_unique<twktest::TempFolder>();
        userHome = std::make_unique<twktest::ScopedUserHome> (home->folder);
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << '\n';
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
