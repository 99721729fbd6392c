// Copying DEVMODEs of any size and version into one another. A DEVMODE's
// own header (dmSize, dmDriverExtra) says where its parts are; it is never
// trusted beyond the bytes actually present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "driver-ui/layout/devmode_layout.h"
#include "platform/byte_io.h"

namespace klm::driver {

// Copies the public part (the smaller dmSize) and the private part (the
// smaller dmDriverExtra) of `source` into `destination`, whose header keeps
// its own sizes and driver version and gets the dmSpecVersion its dmSize
// implies. Returns the bytes copied, or -1 when either side is unusable:
// no header, a dmSize below the 72-byte header on either side, a source of
// unknown size with dmSpecVersion 0, a destination without a dmSpecVersion. Source and destination may overlap.
int CopyDevmode(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination);

// Hands the working DEVMODE to a caller. Without the caller's input it is
// copied whole (496 bytes); otherwise the output takes the caller's version
// and size when the caller's public part is older, and the working DEVMODE
// is copied into that shape (a caller's dmSize below the header gives no
// shape: the output is then whole). False when the output cannot hold it.
bool WriteOutDevmode(const Devmode& working, std::optional<std::span<const std::uint8_t>> input,
                     std::span<std::uint8_t> output);

}  // namespace klm::driver
