/*
 * Gives test programs the operating-system pieces they need: a private temporary folder, a user
 * home redirected into a chosen folder, a file that is listed but cannot be read, and a display
 * name that keeps the framework away from any X server. On Windows the pieces work through the
 * registry and exclusive file handles; elsewhere through environment variables and symbolic links.
 * ScopedUserHome saves whatever was in place and restores it on destruction, so nested instances
 * must be destroyed in reverse order.
 */
#include "TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace twktest
{
TempFolder::TempFolder()
{
    namespace fs = std::filesystem;
    const auto base = fs::temp_directory_path();
    std::random_device seed;
    // Seeding from random_device gives programs started side by side different name sequences.
    std::mt19937_64 random (seed());

    // create_directory is false when the folder was there already: never take another's.
    for (int attempt = 0; attempt < 100 && folder == juce::File(); ++attempt)
    {
        // Each name is a fixed prefix plus a random 64-bit number in hex; the loop ends once
        // folder is set, or after 100 tries.
        const auto candidate = base / ("tarnwick-test-" + juce::String::toHexString ((juce::int64) random()).toStdString());
        std::error_code error;

        if (fs::create_directory (candidate, error))
        {
            // For the owner alone, as mkdtemp makes it.
            fs::permissions (candidate, fs::perms::owner_all, fs::perm_options::replace, error);
            folder = juce::File (juce::String (candidate.u8string()));
        }
    }

    // When all 100 attempts fail the constructor throws, so no TempFolder exists without its
    // folder.
    if (folder == juce::File())
        throw std::runtime_error ("cannot make a temporary folder in " + base.u8string());
}

TempFolder::~TempFolder()
{
    // Deletes the folder along with anything the tests left inside it.
    folder.deleteRecursively();
}

#if JUCE_WINDOWS
namespace
{
// The key that HKEY_CURRENT_USER is currently redirected to in this process, or null when there is
// none; each ScopedUserHome saves this value and restores it, which is what allows nesting.
HKEY overriddenCurrentUser = nullptr;

void setAppData (HKEY key, const wchar_t* subKey, const juce::String& path)
{
    HKEY folders = nullptr;

    // A volatile key is held in memory only and is gone at the latest when the system restarts.
    if (RegCreateKeyExW (key, subKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &folders, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error ("cannot create the private shell folder key");

    const auto* text = path.toWideCharPointer();
    // The byte count includes the terminating null: a 10-character path takes 11 x 2 = 22 bytes.
    const auto bytes = static_cast<DWORD> ((wcslen (text) + 1) * sizeof (wchar_t));
    const auto result = RegSetValueExW (folders, L"AppData", 0, REG_SZ, reinterpret_cast<const BYTE*> (text), bytes);
    // The key is closed before the result is checked, so a failed write still releases the handle.
    RegCloseKey (folders);

    if (result != ERROR_SUCCESS)
        throw std::runtime_error ("cannot set the private application-data folder");
}
} // namespace

// The shell reads the user's folders from the registry, not from APPDATA or USERPROFILE:
// this process gets a private, volatile HKEY_CURRENT_USER whose shell folders name ours.
ScopedUserHome::ScopedUserHome (const juce::File& home)
    : keyPath ("Software\\Tarnwick tests\\" + home.getFileName())
{
    // On Windows the folder that moves is home\AppData\Roaming, not home itself.
    const auto appData = home.getChildFile ("AppData").getChildFile ("Roaming");

    if (! appData.createDirectory())
        throw std::runtime_error ("cannot create " + appData.getFullPathName().toStdString());

    HKEY created = nullptr;

    // The key name ends with the home folder's name, so homes nested in different folders get
    // different keys.
    if (RegCreateKeyExW (HKEY_CURRENT_USER, keyPath.toWideCharPointer(), 0, nullptr, REG_OPTION_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &created, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error ("cannot create the private user key");

    key = created;
    // Both shell-folder lists name the same path, so whichever one the shell reads leads into
    // home.
    setAppData (created, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", appData.getFullPathName());
    setAppData (created, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", appData.getFullPathName());

    // From this point, every use of HKEY_CURRENT_USER in this process opens the private key
    // instead.
    if (RegOverridePredefKey (HKEY_CURRENT_USER, created) != ERROR_SUCCESS)
        throw std::runtime_error ("cannot redirect HKEY_CURRENT_USER");

    previousKey = overriddenCurrentUser;
    overriddenCurrentUser = created;
}

ScopedUserHome::~ScopedUserHome()
{
    // The redirection is undone first, so the two deletes below find the private key under the key
    // that was current before.
    auto* previous = static_cast<HKEY> (previousKey);
    RegOverridePredefKey (HKEY_CURRENT_USER, previous);
    overriddenCurrentUser = previous;
    RegCloseKey (static_cast<HKEY> (key));
    RegDeleteTreeW (HKEY_CURRENT_USER, keyPath.toWideCharPointer());
    RegDeleteKeyW (HKEY_CURRENT_USER, keyPath.toWideCharPointer());
}

UnreadableFile::UnreadableFile (const juce::File& file)
{
    // The file must exist before it can be held open; if writing it fails, wasMade() stays false.
    if (! file.replaceWithText ("held"))
        return;

    // Share mode 0 makes every other open of the file fail while this handle lives.
    handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    made = handle != INVALID_HANDLE_VALUE;
}

UnreadableFile::~UnreadableFile()
{
    if (made)
        CloseHandle (static_cast<HANDLE> (handle));
}

void neverJoinAnXServer() {}

#else

// Records whether HOME was set at all, so the destructor can unset it rather than leave it empty.
ScopedUserHome::ScopedUserHome (const juce::File& home)
{
    if (const char* current = std::getenv ("HOME"))
    {
        previousHome = juce::String::fromUTF8 (current);
        hadHome = true;
    }

    if (setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0)
        throw std::runtime_error ("cannot set HOME");
}

ScopedUserHome::~ScopedUserHome()
{
    if (hadHome)
        setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        unsetenv ("HOME");
}

// The file becomes a link to the sibling nowhere-<name>, which is never created, so the link is
// listed but cannot be opened; symlink fails when the file already exists.
UnreadableFile::UnreadableFile (const juce::File& file)
    : made (symlink (file.getSiblingFile ("nowhere-" + file.getFileName()).getFullPathName().toRawUTF8(),
                     file.getFullPathName().toRawUTF8()) == 0)
{
}

// The dangling link is left in place and disappears with its folder.
UnreadableFile::~UnreadableFile() = default;

void neverJoinAnXServer()
{
    // The overwrite flag of 1 replaces any DISPLAY the environment already set.
    setenv ("DISPLAY", ":no-x-server", 1);
}
#endif
} // namespace twktest
