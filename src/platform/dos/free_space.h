// Free space of a drive, in bytes available to the user.
#pragma once

#include <cstdint>

namespace dos {

class Drives;

// The drive's current directory's file system (0 for the current drive);
// -1 when it cannot be read or the drive is missing.
std::int64_t FreeBytes(const Drives& drives, char letter = 0);

}  // namespace dos
