/*
 * Test helpers for the processor tests. The FIFO helper creates the FIFO, then runs a watcher
 * thread that tries a non-blocking open for writing every millisecond and records when that open
 * succeeds. The image helper compares all three PROM images and their loaded flags.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace twktest
{
#if ! JUCE_WINDOWS
WatchedFifo::WatchedFifo (const juce::File& file)
{
    EXPECT_TRUE (file.getParentDirectory().createDirectory());
    EXPECT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0) << file.getFullPathName();

    watcher = std::thread ([this, path = file.getFullPathName().toStdString()]
    {
        while (! stop.load())
        {
            // A non-blocking open for writing fails while no process has the FIFO open for
            // reading, so success means some reader opened it.
            const int fd = open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd >= 0)
            {
                opened.store (true);
                // Closing at once gives the waiting reader end of file, so its read returns
                // instead of blocking.
                close (fd);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
}

WatchedFifo::~WatchedFifo()
{
    // Must be set before the join, or the loop never ends and the join waits forever.
    stop.store (true);
    watcher.join();
}
#endif

bool sameImages (const PromSet& a, const PromSet& b)
{
    return a.u15 == b.u15 && a.u35 == b.u35 && a.ads1 == b.ads1
        && a.u15Loaded == b.u15Loaded && a.u35Loaded == b.u35Loaded && a.ads1Loaded == b.ads1Loaded;
}
} // namespace twktest
