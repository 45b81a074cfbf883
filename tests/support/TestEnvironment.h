#pragma once

#include <juce_core/juce_core.h>

namespace twktest
{
/** A fresh, empty folder in the system's temporary folder, deleted with this object.
    Made atomically, so test programs running side by side never share one. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    juce::File folder;
};

/** While alive, the user's own folders lie inside `home`, and with them the settings
    file, so a test never reads or writes the real user's files: HOME on Linux; on Windows
    the roaming application-data folder, <home>\AppData\Roaming, for this process alone
    (the environment does not move it there). Nestable; destroy in reverse order. */
class ScopedUserHome
{
public:
    explicit ScopedUserHome (const juce::File& home);
    ~ScopedUserHome();

private:
   #if JUCE_WINDOWS
    juce::String keyPath;
    void* key = nullptr;
    void* previousKey = nullptr;
   #else
    juce::String previousHome;
    bool hadHome = false;
   #endif

    JUCE_DECLARE_NON_COPYABLE (ScopedUserHome)
};

/** A file that is listed in its folder but cannot be read while this object lives: a
    link to nowhere; on Windows, where making links needs privileges, a file held open by
    this object for itself alone. */
class UnreadableFile
{
public:
    explicit UnreadableFile (const juce::File& file);
    ~UnreadableFile();

    bool wasMade() const noexcept { return made; }

private:
    bool made = false;
   #if JUCE_WINDOWS
    void* handle = nullptr;
   #endif

    JUCE_DECLARE_NON_COPYABLE (UnreadableFile)
};

/** With DISPLAY unset the framework falls back to ":0.0", and so would join whatever
    X server holds that display, such as the private one the end-to-end test starts next
    to the tests; when that server went away, Xlib ended the test program. A display name
    that cannot be parsed makes no connection at all. Nothing to do on Windows. */
void neverJoinAnXServer();
} // namespace twktest
