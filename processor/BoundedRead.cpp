#include "BoundedRead.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
/** Appends what `readSome (buffer, size)` delivers (the count read, 0 at the end, below 0
    on failure) until it ends or `limit` + 1 bytes are in. */
template <typename ReadSome>
twk::BoundedReadResult readChunks (ReadSome&& readSome, size_t limit, juce::MemoryBlock& dest)
{
    dest.reset();
    const size_t cap = limit + 1;
    char chunk[16384];

    while (dest.getSize() < cap)
    {
        const auto got = readSome (chunk, juce::jmin (sizeof (chunk), cap - dest.getSize()));

        if (got < 0)
            return twk::BoundedReadResult::failed;

        if (got == 0)
            break;

        dest.append (chunk, static_cast<size_t> (got));
    }

    return dest.getSize() > limit ? twk::BoundedReadResult::tooLarge : twk::BoundedReadResult::ok;
}
} // namespace

namespace twk
{
BoundedReadResult readAtMost (juce::InputStream& in, size_t limit, juce::MemoryBlock& dest)
{
    // A stream reports its failures through its status, not through read's result.
    return readChunks ([&in] (char* buffer, size_t size) { return juce::jmax (0, in.read (buffer, static_cast<int> (size))); },
                       limit, dest);
}

#if JUCE_WINDOWS
BoundedReadResult readFileAtMost (const juce::File& file, size_t limit, juce::MemoryBlock& dest)
{
    dest.reset();

    struct Handle
    {
        ~Handle() { if (h != INVALID_HANDLE_VALUE) CloseHandle (h); }
        HANDLE h;
    };

    const Handle opened { CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr) };
    const HANDLE h = opened.h;

    if (h == INVALID_HANDLE_VALUE)
        return BoundedReadResult::failed;

    // Pipes and character devices (a console, a serial port) can block or never end.
    if (GetFileType (h) != FILE_TYPE_DISK)
        return BoundedReadResult::notAFile;

    return readChunks ([h] (char* buffer, size_t size) -> long long
                       {
                           DWORD got = 0;

                           if (! ReadFile (h, buffer, static_cast<DWORD> (size), &got, nullptr))
                               return -1;

                           return static_cast<long long> (got);
                       },
                       limit, dest);
}
#else
BoundedReadResult readFileAtMost (const juce::File& file, size_t limit, juce::MemoryBlock& dest)
{
    dest.reset();
    const auto pathName = file.getFullPathName();
    const char* path = pathName.toRawUTF8();
    struct stat info {};

    // Looked at before opening as well, so that a FIFO or device is not even opened:
    // opening a FIFO would release a writer that waits for a reader.
    if (::stat (path, &info) != 0)
        return BoundedReadResult::failed;

    if (! S_ISREG (info.st_mode))
        return BoundedReadResult::notAFile;

    struct Descriptor
    {
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int fd;
    };

    // Non-blocking, so that whatever was swapped in since the look cannot hold the open.
    const Descriptor opened { ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    const int fd = opened.fd;

    if (fd < 0)
        return BoundedReadResult::failed;

    if (::fstat (fd, &info) != 0)
        return BoundedReadResult::failed;

    if (! S_ISREG (info.st_mode))
        return BoundedReadResult::notAFile;

    return readChunks ([fd] (char* buffer, size_t size)
                       {
                           for (;;)
                           {
                               const auto got = ::read (fd, buffer, size);

                               if (got >= 0 || errno != EINTR)
                                   return got;
                           }
                       },
                       limit, dest);
}
#endif
} // namespace twk
