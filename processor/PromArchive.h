#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace twk
{
/** What reading one archive cost. */
struct ArchiveWork
{
    int entriesExamined = 0;
    juce::int64 bytesRead = 0;     // taken from the archive by the entries' streams
    juce::int64 bytesInflated = 0; // delivered by the entries' streams
};

/** Reads a .zip archive held in memory: each entry whose short name (the part after its
    last "/") may name a PROM image and whose contents are at most 64 KiB goes to `take`
    with its short name and bytes, in the archive's order. The work is bounded per archive
    whatever its directory says; entries past the bound are not looked at. */
ArchiveWork readPromArchive (const juce::MemoryBlock& archive,
                             const std::function<void (const juce::String& shortName, const juce::MemoryBlock& bytes)>& take);
} // namespace twk
