#pragma once

#include "PromSet.h"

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
} // namespace twktest
