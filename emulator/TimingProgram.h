#pragma once

#include <cstdint>
#include <vector>

/** The U15 timing program decoded into per-state control lines and the
    ordered list of their edges, which the frame sequencer walks each frame. */
class TimingProgram
{
public:
    enum EventType : uint8_t
    {
        tapReset = 0,
        addressStep = 1,
        inputHold = 2,
        rcck = 3,
        mclRise = 4,
        mclFall = 5,
        mcckRise = 6,
        mcckFall = 7,
        ramCycle = 8,
        demuxStrobe = 9
    };

    struct Event
    {
        uint8_t state;
        uint8_t type;
    };

    /** Control-line levels per state, 1 = high. */
    struct Planes
    {
        uint8_t ramSelect[256];   // output register bit 0
        uint8_t ramClock[256];    // output register bit 1
        uint8_t writeHold[256];   // output register bit 3
        uint8_t tapReset[256];    // latch C bit 7
        uint8_t demuxStrobe[256]; // latch B bit 4
        uint8_t mcck[256];        // latch B bit 5
        uint8_t rcck[256];        // latch B bit 6
        uint8_t mcl[256];         // latch B bit 7
    };

    Planes planes;
    std::vector<Event> events;
    int writeCycles = 0;
    int readCycles = 0;
    int rcckCount = 0;
    int mclCount = 0;
    int mcckCount = 0;
    int inputHoldState = -1;

    /** Reads exactly 256 bytes in address order and replaces everything above. */
    void decode (const uint8_t* image);

    /** True when the counts look like a working U15 program: one write, 24 reads,
        at least 24 RCCK and 8 MCL pulses, exactly 8 MCCK pulses and an input hold. */
    bool hasExpectedSequence() const;

    /** Sort key of each event type within one state: the demux strobe runs
        straight after RCCK so it sees the new tap position. */
    static constexpr int32_t priority[10] = { 0, 1, 2, 3, 5, 6, 7, 8, 9, 4 };
};
