#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

// A new user's first start: nothing remembered yet, and the start-up search finds the
// PROM set that the build put next to the application.
TEST (ApplicationFolder, HoldsThePromSetTheStartUpSearchFinds)
{
    twktest::ScopedHome home;
    const juce::File appFolder (TWK_APP_DIR);
    const auto proms = appFolder.getChildFile ("Tarnwick PROMs");
    ASSERT_TRUE (proms.isDirectory());
    for (auto* name : { "u15.bin", "u35.bin", "ads1.bin" })
        EXPECT_TRUE (proms.getChildFile (name).existsAsFile()) << name;

    TarnwickProcessor processor { appFolder };
    EXPECT_TRUE (twktest::sameImages (processor.proms, twktest::syntheticProms()));
    EXPECT_TRUE (processor.promStatus.startsWith ("PROMs loaded")) << processor.promStatus;
    EXPECT_FALSE (processor.promStatus.contains ("unexpected")) << processor.promStatus;
}
