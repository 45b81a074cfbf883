#pragma once

#include "TestEnvironment.h"

#include <juce_core/juce_core.h>

/** The user's folders pointed at a fresh temporary folder, so a fuzz target never touches
    the real user's settings file, with an empty folder for the start-up search to look into.
    The folder is removed at exit: declare this before the processor that writes into it.
    The framework never joins an X server: declare this before the framework's initialiser. */
struct FuzzHome
{
    FuzzHome()
    {
        twktest::neverJoinAnXServer();
        searchFolder.createDirectory();
    }

    twktest::TempFolder temp;
    twktest::ScopedUserHome userHome { temp.folder };
    juce::File folder = temp.folder, searchFolder = folder.getChildFile ("search");
};
