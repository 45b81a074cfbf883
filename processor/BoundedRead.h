#pragma once

#include <juce_core/juce_core.h>

namespace twk
{
enum class BoundedReadResult
{
    ok,
    tooLarge,
    failed,
    notAFile // a FIFO, device, socket or folder: never read
};

/** Reads a stream to its end into `dest`, but never more than `limit` + 1 bytes: a size
    stated before the read (a file's size, an archive entry's header) can be wrong, so
    only the bytes actually delivered count. More than `limit` bytes gives tooLarge. */
BoundedReadResult readAtMost (juce::InputStream& in, size_t limit, juce::MemoryBlock& dest);

/** Reads a whole file under the same bound; failed when it can't be opened or read.
    Only a regular file is read: a FIFO would block the caller until some other program
    writes to it, and a device may never end. What was opened is checked, not the name
    beforehand, so the file cannot be swapped for one of those in between. */
BoundedReadResult readFileAtMost (const juce::File& file, size_t limit, juce::MemoryBlock& dest);
} // namespace twk
