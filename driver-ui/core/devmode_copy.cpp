/*
 * Copies DEVMODE bytes between buffers of possibly different versions while keeping the
 * destination's declared shape. CopyDevmode copies the public part and the driver-private part,
 * each up to what both headers declare and both buffers hold. It then restores the destination's
 * size, extra size and driver version, and a spec version matching its size. WriteOutDevmode
 * returns a working DEVMODE to a caller: it first writes into the output the header it should end
 * with, then lets CopyDevmode fill the rest.
 */
#include "driver-ui/core/devmode_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/byte_io.h"

namespace klm::driver {
namespace {

// Byte offsets of the header fields rewritten after the public copy.
constexpr std::size_t kSpecVersionAt = offsetof(DevmodePublic, dmSpecVersion);
constexpr std::size_t kDriverVersionAt = offsetof(DevmodePublic, dmDriverVersion);
constexpr std::size_t kSizeAt = offsetof(DevmodePublic, dmSize);
constexpr std::size_t kDriverExtraAt = offsetof(DevmodePublic, dmDriverExtra);

// A known size maps to its spec version; any other size keeps the destination's own, which may be
// 0 and is then refused.
std::uint16_t SpecVersionForSize(std::uint16_t size, std::uint16_t own) {
  switch (size) {
    case kDevmodeSize300: return 0x0320;
    case kDevmodeSize400: return 0x0400;
    case kDevmodeSize: return kDmSpecVersion;
    default: return own;
  }
}

bool KnownSize(std::uint16_t size) {
  return size == kDevmodeSize300 || size == kDevmodeSize400 || size == kDevmodeSize;
}

}  // namespace

int CopyDevmode(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination) {
  // A public part shorter than the header that states it is no DEVMODE:
  // its private part would land on the other side's header.
  const auto src = ReadDevmodeHeader(source);
  // A source of unknown size is accepted only with a nonzero spec version.
  if (!src || src->size < kDevmodeHeaderSize || (!KnownSize(src->size) && src->spec_version == 0)) return -1;
  const auto dst = ReadDevmodeHeader(destination);
  if (!dst || dst->size < kDevmodeHeaderSize) return -1;
  const std::uint16_t version = SpecVersionForSize(dst->size, dst->spec_version);
  if (version == 0) return -1;

  // Each part is cut to what both sides declare and both buffers hold.
  const std::size_t pub = std::min({std::size_t{src->size}, std::size_t{dst->size},
                                    source.size(), destination.size()});
  const std::size_t src_tail = source.size() > src->size ? source.size() - src->size : 0;
  const std::size_t dst_tail = destination.size() > dst->size ? destination.size() - dst->size : 0;
  const std::size_t priv = std::min({std::size_t{src->driver_extra}, std::size_t{dst->driver_extra},
                                     src_tail, dst_tail});
  // The private bytes are read before the public copy can overwrite them
  // when both DEVMODEs share one buffer.
  std::vector<std::uint8_t> private_part(source.begin() + (priv ? src->size : 0),
                                         source.begin() + (priv ? src->size + priv : 0));
  // memmove because source and destination may overlap.
  std::memmove(destination.data(), source.data(), pub);
  // These stores undo whatever the public copy brought over from the source header.
  platform::StoreLe16(destination, kSpecVersionAt, version);
  platform::StoreLe16(destination, kDriverVersionAt, dst->driver_version);
  platform::StoreLe16(destination, kSizeAt, dst->size);
  platform::StoreLe16(destination, kDriverExtraAt, dst->driver_extra);
  // Private bytes land right after the destination's declared public size, not the source's.
  if (priv) std::memcpy(destination.data() + dst->size, private_part.data(), priv);
  return static_cast<int>(pub + priv);
}

bool WriteOutDevmode(const Devmode& working, std::optional<std::span<const std::uint8_t>> input,
                     std::span<std::uint8_t> output) {
  const auto whole = working.Bytes();
  const std::size_t working_size = std::size_t{working.pub.dmSize} + working.pub.dmDriverExtra;
  if (!input) {
    // Without a caller DEVMODE the working one goes out in its own declared extent, capped at its
    // buffer.
    const std::size_t n = std::min(working_size, whole.size());
    if (output.size() < n) return false;
    std::memcpy(output.data(), whole.data(), n);
    return true;
  }
  const auto caller = ReadDevmodeHeader(*input);
  if (!caller || output.size() < kDevmodeHeaderSize) return false;
  // A caller's header too short to be one gives no shape to keep.
  if (caller->size < kDevmodeHeaderSize) return WriteOutDevmode(working, std::nullopt, output);
  // A caller at least as large as the working size gets the working spec version and size. An
  // older one keeps its own, so CopyDevmode cuts the public part to that size.
  const bool older = caller->size < kDevmodeSize;
  platform::StoreLe16(output, kSpecVersionAt, older ? caller->spec_version : working.pub.dmSpecVersion);
  platform::StoreLe16(output, kSizeAt, older ? caller->size : working.pub.dmSize);
  // These stores must come before CopyDevmode, which reads the destination shape from output.
  // Driver version and extra size always follow the working DEVMODE.
  platform::StoreLe16(output, kDriverVersionAt, working.pub.dmDriverVersion);
  platform::StoreLe16(output, kDriverExtraAt, working.pub.dmDriverExtra);
  // A copy of zero bytes counts as failure.
  return CopyDevmode(whole, output) > 0;
}

}  // namespace klm::driver
