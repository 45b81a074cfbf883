#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

/** HOME pointed at a fresh temporary folder, so a fuzz target never touches the real
    user's settings file, with an empty folder for the start-up search to look into.
    The folder is removed at exit: declare this before the processor that writes into it.
    DISPLAY gets a name that cannot be parsed, so the framework never joins an X server
    (unset, it would try ":0.0"): declare this before the framework's initialiser. */
struct FuzzHome
{
    FuzzHome()
    {
        std::string path = "/tmp/tarnwick-fuzz-XXXXXX";
        if (mkdtemp (path.data()) == nullptr || setenv ("HOME", path.c_str(), 1) != 0
            || setenv ("DISPLAY", ":no-x-server", 1) != 0)
            std::abort();

        folder = juce::File (path);
        searchFolder = folder.getChildFile ("search");
        searchFolder.createDirectory();
    }

    ~FuzzHome() { folder.deleteRecursively(); }

    juce::File folder, searchFolder;
};
