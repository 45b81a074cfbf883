#pragma once

#include "PromSet.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace twktest
{
/** Reads a whole file; empty when it cannot be read. */
std::vector<uint8_t> readFile (const std::string& path);

/** Folder holding the synthetic PROM images (u15.bin, u35.bin, ads1.bin and text dumps). */
std::string promDataDir();

/** The synthetic PROM set from tests/data/proms, all three images loaded. */
PromSet syntheticProms();

/** Where things happen in the synthetic U15 frame (states 0 to 255).

    States 0-7: write/hold high in states 1-5, so latch C loads in 2-6 and no latch-B line
    moves there: conversion (input hold) in 1, tap reset high in 2-3 (address step in 4),
    the one write in 5. Delay taps therefore read exactly 16 x M + N frames back, since
    the write and every read follow the address step.

    Position p (0 to 23) owns states 8 + 8p to 15 + 8p, one sub-step: for p >= 1 RCCK and
    the demux strobe rise at its first state (high for two states; the strobe stores the
    read made at p - 1 into slot p), for even p < 16 MCL is high at +2..+3 and MCCK at
    +4..+5 (pair p / 2), and the read is at its last state. A last RCCK and strobe at state
    200 wrap to position 0 and store the read of position 23 into slot 0. */
struct SyntheticU15
{
    static constexpr int inputHoldState = 1;
    static constexpr int tapResetState = 2;
    static constexpr int addressStepState = 4;
    static constexpr int writeState = 5;
    static constexpr int wrapState = 200; // last RCCK and strobe

    static constexpr int positionStart (int p) { return 8 + 8 * p; }
    static constexpr int rcckState (int p) { return positionStart (p); } // p = 1 to 23; 24 is the wrap
    static constexpr int strobeState (int p) { return positionStart (p); }
    static constexpr int mclRiseState (int q) { return positionStart (2 * q) + 2; } // pair q = 0 to 7
    static constexpr int mcckRiseState (int q) { return positionStart (2 * q) + 4; }
    static constexpr int mcckFallState (int q) { return positionStart (2 * q) + 6; }
    static constexpr int readState (int p) { return positionStart (p) + 7; }
};

/** Delay offsets M (ms) of the synthetic U35: reverb taps 0-14 for Medium (bytes 0-14) and
    Long (bytes 16-30), and the eight audition taps of each program (bytes 128 + 8k). */
extern const std::array<uint8_t, 15> syntheticMediumTaps;
extern const std::array<uint8_t, 15> syntheticLongTaps;
extern const std::array<std::array<uint8_t, 8>, 16> syntheticAuditionTaps;

/** Set bits in column q (pair q) of the synthetic ADS-1, i.e. its steps per 1024 frames. */
extern const std::array<int, 8> syntheticAds1Speeds;

/** The synthetic images as the generator writes them to tests/data/proms. */
std::array<uint8_t, 256> buildSyntheticU15();
std::array<uint8_t, 256> buildSyntheticU35();
std::array<uint8_t, 32> buildSyntheticAds1();

/** A PROM reader's text dump of an image: a header, then one "Address: N" record per byte
    with its bits in brackets, least significant bit first. */
std::string readerTextDump (const uint8_t* bytes, int count, const std::string& title);
} // namespace twktest
