#include "PromAssembler.h"
#include "SyntheticProms.h"
#include "TimingProgram.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

using twktest::setHigh;
using twktest::U15Lines;
using Events = std::vector<std::pair<int, int>>; // (state, type)

namespace
{
Events eventsOf (const TimingProgram& t)
{
    Events list;
    for (const auto& e : t.events)
        list.push_back ({ e.state, e.type });
    return list;
}

TimingProgram decodeLines (const U15Lines& lines)
{
    const auto image = twktest::assembleU15 (lines);
    TimingProgram t;
    t.decode (image.data());
    return t;
}

/** A program with the given numbers of RAM cycles and pulses, each in its own place:
    writes at states 2, 4, ... inside one write/hold run that starts at state 1 (the one input
    hold), everything else on even states from 20 on. */
U15Lines countedProgram (int writes, int reads, int rccks, int mcls, int mccks)
{
    U15Lines w {};
    setHigh (w.writeHold, 1, 2 * writes);
    for (int k = 1; k <= writes; ++k)
    {
        setHigh (w.ramSelect, 2 * k);
        setHigh (w.ramClock, 2 * k);
    }
    for (int k = 0; k < reads; ++k)
    {
        setHigh (w.ramSelect, 20 + 2 * k);
        setHigh (w.ramClock, 20 + 2 * k);
    }
    for (int k = 0; k < rccks; ++k)
        setHigh (w.rcck, 20 + 2 * k);
    for (int k = 0; k < mcls; ++k)
        setHigh (w.mcl, 20 + 2 * k);
    for (int k = 0; k < mccks; ++k)
        setHigh (w.mcck, 20 + 2 * k);
    return w;
}
} // namespace

TEST (TimingProgram, AllZeroImageHasNoEvents)
{
    std::array<uint8_t, 256> image {};
    TimingProgram t;
    t.decode (image.data());
    EXPECT_TRUE (t.events.empty());
    EXPECT_EQ (t.inputHoldState, -1);
    EXPECT_FALSE (t.hasExpectedSequence());
}

// Written byte by byte, without the assembler, so the two can't share a mistake.
TEST (TimingProgram, RegisterDelaysOneStateAndWriteHoldPicksTheLatch)
{
    std::array<uint8_t, 256> image {};
    image[20] = 0x03; // RAM select + clock: a read in state 21
    image[40] = 0x08; // write/hold high in state 41 ...
    image[41] = 0x80; // ... so latch C takes this in state 42: tap reset, not MCL
    image[42] = 0x08;
    image[43] = 0x00; // latch C again, in state 44: tap reset falls
    image[60] = 0x80; // latch B takes this in state 61: MCL, not tap reset
    TimingProgram t;
    t.decode (image.data());

    EXPECT_EQ (eventsOf (t), (Events { { 21, TimingProgram::ramCycle },
                                       { 41, TimingProgram::inputHold },
                                       { 42, TimingProgram::tapReset },
                                       { 43, TimingProgram::inputHold },
                                       { 44, TimingProgram::addressStep },
                                       { 61, TimingProgram::mclRise },
                                       { 62, TimingProgram::mclFall } }));
    EXPECT_EQ (t.readCycles, 1);
    EXPECT_EQ (t.writeCycles, 0);
    EXPECT_EQ (t.mclCount, 1);
    EXPECT_EQ (t.inputHoldState, 43); // the last input hold
}

TEST (TimingProgram, AllOnesImageHoldsEveryLineHighWithoutEvents)
{
    // Latch C loads in every state and latch B only once, at the very start: both stay 0xFF.
    std::array<uint8_t, 256> image;
    image.fill (0xFF);
    TimingProgram t;
    t.decode (image.data());

    EXPECT_TRUE (t.events.empty());
    EXPECT_EQ (t.writeCycles + t.readCycles + t.rcckCount + t.mclCount + t.mcckCount, 0);
    EXPECT_EQ (t.inputHoldState, -1);
    EXPECT_FALSE (t.hasExpectedSequence());
    for (const uint8_t* line : { t.planes.ramSelect, t.planes.ramClock, t.planes.writeHold, t.planes.tapReset,
                                 t.planes.demuxStrobe, t.planes.mcck, t.planes.rcck, t.planes.mcl })
        for (int s = 0; s < 256; ++s)
            ASSERT_EQ (line[s], 1) << "state " << s;
}

TEST (TimingProgram, LatchKeepsItsValueIntoTheNextPass)
{
    // Latch C loads only in state 1 (after write/hold in state 0, from byte 255): once the
    // cycle repeats, tap reset is high all round and never changes.
    std::array<uint8_t, 256> image {};
    image[255] = 0x08;
    image[0] = 0x80;
    TimingProgram t;
    t.decode (image.data());

    EXPECT_EQ (eventsOf (t), (Events { { 0, TimingProgram::inputHold } }));
    EXPECT_EQ (t.inputHoldState, 0);
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ (t.planes.tapReset[s], 1) << "state " << s;
}

TEST (TimingProgram, EdgesAcrossTheEndOfTheCycleFallInStateZero)
{
    struct Case
    {
        const char* what;
        std::function<void (U15Lines&)> make;
        Events expected;
    };
    const Case cases[] = {
        { "MCL high in 250-255 falls in 0",
          [] (U15Lines& w) { setHigh (w.mcl, 250, 6); },
          { { 0, TimingProgram::mclFall }, { 250, TimingProgram::mclRise } } },
        { "MCCK high from 252 to 1 rises in 252, falls in 2",
          [] (U15Lines& w) { setHigh (w.mcck, 252, 6); },
          { { 2, TimingProgram::mcckFall }, { 252, TimingProgram::mcckRise } } },
        { "tap reset high in 251-255 steps the address in 0",
          [] (U15Lines& w) {
              setHigh (w.writeHold, 250);
              setHigh (w.writeHold, 255);
              setHigh (w.tapReset, 251, 5);
          },
          { { 0, TimingProgram::addressStep },
            { 250, TimingProgram::inputHold },
            { 251, TimingProgram::tapReset },
            { 255, TimingProgram::inputHold } } },
        { "lines low in 255 and high in 0 rise in 0",
          [] (U15Lines& w) {
              setHigh (w.rcck, 0, 2); // latch C loads in state 1
              setHigh (w.demuxStrobe, 0, 2);
              setHigh (w.writeHold, 0);
              setHigh (w.ramSelect, 0);
              setHigh (w.ramClock, 0);
          },
          { { 0, TimingProgram::inputHold },
            { 0, TimingProgram::rcck },
            { 0, TimingProgram::demuxStrobe },
            { 0, TimingProgram::ramCycle } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        U15Lines w {};
        c.make (w);
        EXPECT_EQ (eventsOf (decodeLines (w)), c.expected);
    }
}

TEST (TimingProgram, EventsWithinAStateRunInPriorityOrder)
{
    U15Lines w {};
    // State 100 (latch B loads): write/hold rises with a RAM cycle, RCCK, strobe and MCL
    // rise and MCCK falls. The scan finds the strobe last; it must run right after RCCK.
    setHigh (w.mcck, 90, 10);
    setHigh (w.writeHold, 100, 3);
    setHigh (w.ramSelect, 100);
    setHigh (w.ramClock, 100);
    setHigh (w.rcck, 100, 4); // latch B holds in states 101 to 103
    setHigh (w.demuxStrobe, 100, 4);
    setHigh (w.mcl, 100, 5);
    // State 102 (latch C loads): tap reset rises with a write; it falls at 151 after another hold.
    setHigh (w.tapReset, 102, 49);
    setHigh (w.ramSelect, 102);
    setHigh (w.ramClock, 102);
    setHigh (w.writeHold, 150);
    // State 105: MCL falls with a read and a strobe.
    setHigh (w.demuxStrobe, 105);
    setHigh (w.ramSelect, 105);
    setHigh (w.ramClock, 105);

    const auto t = decodeLines (w);
    EXPECT_EQ (eventsOf (t), (Events { { 90, TimingProgram::mcckRise },
                                       { 100, TimingProgram::inputHold },
                                       { 100, TimingProgram::rcck },
                                       { 100, TimingProgram::demuxStrobe },
                                       { 100, TimingProgram::mclRise },
                                       { 100, TimingProgram::mcckFall },
                                       { 100, TimingProgram::ramCycle },
                                       { 102, TimingProgram::tapReset },
                                       { 102, TimingProgram::ramCycle },
                                       { 105, TimingProgram::demuxStrobe },
                                       { 105, TimingProgram::mclFall },
                                       { 105, TimingProgram::ramCycle },
                                       { 150, TimingProgram::inputHold },
                                       { 151, TimingProgram::addressStep } }));
    // The cycle in state 100 writes although write/hold only rises there.
    EXPECT_EQ (t.writeCycles, 2);
    EXPECT_EQ (t.readCycles, 1);
    EXPECT_EQ (t.inputHoldState, 150);
}

TEST (TimingProgram, RamCycleNeedsAClockRiseWhileSelected)
{
    struct Case
    {
        const char* what;
        int selectFrom, selectLength, clockFrom, clockLength;
        Events expected;
    };
    const Case cases[] = {
        { "clock rises, select low in that state", 31, 2, 30, 1, {} },
        { "clock rises, select high only that state", 30, 1, 30, 1, { { 30, TimingProgram::ramCycle } } },
        { "select rises while clock stays high", 31, 1, 30, 2, {} },
        { "clock rises inside a long select", 20, 20, 30, 3, { { 30, TimingProgram::ramCycle } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        U15Lines w {};
        setHigh (w.ramSelect, c.selectFrom, c.selectLength);
        setHigh (w.ramClock, c.clockFrom, c.clockLength);
        const auto t = decodeLines (w);
        EXPECT_EQ (eventsOf (t), c.expected);
        EXPECT_EQ (t.readCycles, static_cast<int> (c.expected.size()));
        EXPECT_EQ (t.writeCycles, 0);
    }
}

TEST (TimingProgram, SequenceTestBounds)
{
    struct Case
    {
        int writes, reads, rccks, mcls, mccks;
        bool passes;
    };
    const Case cases[] = {
        { 1, 24, 24, 8, 8, true },   { 1, 24, 30, 8, 8, true },  { 1, 24, 24, 12, 8, true },
        { 1, 23, 24, 8, 8, false },  { 1, 25, 24, 8, 8, false }, { 1, 24, 24, 8, 7, false },
        { 1, 24, 24, 8, 9, false },  { 2, 24, 24, 8, 8, false }, { 1, 24, 23, 8, 8, false },
        { 1, 24, 24, 7, 8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "writes " << c.writes << " reads " << c.reads << " rcck " << c.rccks
                                           << " mcl " << c.mcls << " mcck " << c.mccks);
        const auto t = decodeLines (countedProgram (c.writes, c.reads, c.rccks, c.mcls, c.mccks));
        EXPECT_EQ (t.writeCycles, c.writes);
        EXPECT_EQ (t.readCycles, c.reads);
        EXPECT_EQ (t.rcckCount, c.rccks);
        EXPECT_EQ (t.mclCount, c.mcls);
        EXPECT_EQ (t.mcckCount, c.mccks);
        EXPECT_EQ (t.inputHoldState, 1);
        EXPECT_EQ (t.hasExpectedSequence(), c.passes);
    }
}

TEST (TimingProgram, SequenceTestNeedsAnInputHold)
{
    // A write without an input hold can't be built (the write needs write/hold high, which
    // then rises somewhere), so set the counts directly.
    TimingProgram t;
    t.writeCycles = 1;
    t.readCycles = 24;
    t.rcckCount = 24;
    t.mclCount = 8;
    t.mcckCount = 8;
    t.inputHoldState = -1;
    EXPECT_FALSE (t.hasExpectedSequence());
    t.inputHoldState = 0;
    EXPECT_TRUE (t.hasExpectedSequence());
}

TEST (TimingProgram, DecodingAgainReplacesEverything)
{
    const auto regular = twktest::buildSyntheticU15();
    const std::array<uint8_t, 256> empty {};
    TimingProgram t;
    t.decode (regular.data());
    ASSERT_TRUE (t.hasExpectedSequence());
    t.decode (empty.data());
    EXPECT_TRUE (t.events.empty());
    EXPECT_EQ (t.writeCycles + t.readCycles + t.rcckCount + t.mclCount + t.mcckCount, 0);
    EXPECT_EQ (t.inputHoldState, -1);
    for (int s = 0; s < 256; ++s)
        ASSERT_EQ (t.planes.writeHold[s], 0);
}
