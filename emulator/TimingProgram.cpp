/*
 * Turns a 256-byte timing PROM image into per-state control-line planes, and those into a
 * state-ordered list of edge events plus counts of each kind. The planes come from stepping the
 * registered PROM output and its two latches through the cycle. Events come from comparing each
 * state's line with the previous state's, wrapping from 255 to 0. decode must run before
 * hasExpectedSequence, which only reads the counts decode leaves.
 */
#include "TimingProgram.h"

#include <cstddef>

void TimingProgram::decode (const uint8_t* image)
{
    // The PROM output is registered (byte a is seen in state a + 1) and bit 3 of
    // the previous state's register chooses which latch loads. Four passes let the
    // register and latches settle into the cycle they repeat for ever.
    uint8_t reg = 0, latchB = 0, latchC = 0;

    for (int pass = 0; pass < 4; ++pass)
    {
        for (int i = 0; i < 256; ++i)
        {
            const uint8_t previous = reg;
            // The mask wraps the index, so state 0 loads byte 255 and state i loads byte i - 1.
            reg = image[(i - 1) & 255];

            // previous still holds the register from before this state's load, so bit 3 of state i
            // - 1 steers which latch takes the new byte.
            if ((previous & 0x08) != 0)
                latchC = reg;
            else
                latchB = reg;

            if (pass == 3)
            {
                planes.ramSelect[i] = reg & 1;
                planes.ramClock[i] = (reg >> 1) & 1;
                planes.writeHold[i] = (reg >> 3) & 1;
                planes.tapReset[i] = (latchC >> 7) & 1;
                planes.demuxStrobe[i] = (latchB >> 4) & 1;
                planes.mcck[i] = (latchB >> 5) & 1;
                planes.rcck[i] = (latchB >> 6) & 1;
                planes.mcl[i] = (latchB >> 7) & 1;
            }
        }
    }

    events.clear();
    writeCycles = readCycles = rcckCount = mclCount = mcckCount = 0;
    // -1 means no writeHold rise was found, which hasExpectedSequence rejects.
    inputHoldState = -1;

    auto add = [this] (int state, EventType type) { events.push_back ({ static_cast<uint8_t> (state), type }); };

    for (int i = 0; i < 256; ++i)
    {
        // For i = 0, p is 255, so an edge across the end of the cycle is reported at state 0.
        const int p = (i - 1) & 255;
        auto rises = [i, p] (const uint8_t* line) { return line[i] != 0 && line[p] == 0; };
        auto falls = [i, p] (const uint8_t* line) { return line[i] == 0 && line[p] != 0; };

        if (rises (planes.tapReset))
            add (i, tapReset);
        else if (falls (planes.tapReset))
            add (i, addressStep);

        if (rises (planes.writeHold))
        {
            add (i, inputHold);
            inputHoldState = i;
        }

        if (rises (planes.rcck))
        {
            add (i, rcck);
            ++rcckCount;
        }

        if (rises (planes.mcl))
        {
            add (i, mclRise);
            ++mclCount;
        }
        else if (falls (planes.mcl))
        {
            add (i, mclFall);
        }

        if (rises (planes.mcck))
        {
            add (i, mcckRise);
            ++mcckCount;
        }
        else if (falls (planes.mcck))
        {
            add (i, mcckFall);
        }

        // A RAM clock rise counts only while RAM is selected; writeHold at that state then decides
        // whether it is a write or a read.
        if (rises (planes.ramClock) && planes.ramSelect[i] != 0)
        {
            add (i, ramCycle);
            if (planes.writeHold[i] != 0)
                ++writeCycles;
            else
                ++readCycles;
        }

        if (rises (planes.demuxStrobe))
            add (i, demuxStrobe);
    }

    // Stable insertion sort by (state, priority). The scan appended in state order,
    // so only events of one state ever trade places.
    for (std::size_t k = 1; k < events.size(); ++k)
    {
        const Event e = events[k];
        std::size_t j = k;
        // The strict comparison leaves events of equal state and priority in their scan order.
        while (j > 0
               && (events[j - 1].state > e.state
                   || (events[j - 1].state == e.state && priority[events[j - 1].type] > priority[e.type])))
        {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = e;
    }
}

bool TimingProgram::hasExpectedSequence() const
{
    // A valid program has exactly one write cycle, 24 read cycles and eight mcck rises, at least
    // 24 rcck and eight mcl rises, and a writeHold rise.
    return writeCycles == 1 && readCycles == 24 && rcckCount >= 24 && mclCount >= 8 && mcckCount == 8
           && inputHoldState >= 0;
}
