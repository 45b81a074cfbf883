#include "BoundedRead.h"

namespace twk
{
BoundedReadResult readAtMost (juce::InputStream& in, size_t limit, juce::MemoryBlock& dest)
{
    dest.reset();
    const size_t cap = limit + 1;
    char chunk[16384];

    while (dest.getSize() < cap)
    {
        const auto wanted = static_cast<int> (juce::jmin (sizeof (chunk), cap - dest.getSize()));
        const int got = in.read (chunk, wanted);

        if (got <= 0)
            break;

        dest.append (chunk, static_cast<size_t> (got));
    }

    return dest.getSize() > limit ? BoundedReadResult::tooLarge : BoundedReadResult::ok;
}

BoundedReadResult readFileAtMost (const juce::File& file, size_t limit, juce::MemoryBlock& dest)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return BoundedReadResult::failed;

    const auto result = readAtMost (in, limit, dest);

    if (in.getStatus().failed())
        return BoundedReadResult::failed;

    return result;
}
} // namespace twk
