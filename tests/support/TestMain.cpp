// The main of the test programs that link the plug-in's shared code: runs the tests
// with the framework initialised and HOME pointed at a fresh temporary folder, so no
// test ever reads or writes the real user's settings.
//
// The tests also run without any X server. With DISPLAY unset the framework falls back
// to ":0.0", and so would join whatever server holds that display, such as the private
// one the end-to-end test starts next to them; when that server went away, Xlib ended
// the test program. A display name that cannot be parsed makes no connection at all.

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    std::string home = "/tmp/tarnwick-tests-XXXXXX";
    if (mkdtemp (home.data()) == nullptr || setenv ("HOME", home.c_str(), 1) != 0
        || setenv ("DISPLAY", ":no-x-server", 1) != 0)
        return 2;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File (home).deleteRecursively();
    return result;
}
