// What a 32-bit program needs to call KLM71F: the export's name and type, the
// private capability indexes it answers, the layout of the ANSI DEVMODE it
// reads two members of, and the sizes of the records it writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/devmode_public.h"

namespace klm::driverinfo {

// The ANSI DEVMODE; only dmPrintQuality (the X resolution in dpi) and
// dmYResolution are read.
using DevModeA = platform::DevmodePublicA;

// The argument list of the ANSI device-capabilities call. Device and port are
// ignored; `output` may be null (list answers then return only their count);
// `devmode` may be null (then only kCapModelCodes and kCapSignature answer).
using MyDeviceCapabilitiesFunction = std::int32_t (*)(const char* device, const char* port,
                                                      std::uint16_t index, char* output,
                                                      const DevModeA* devmode);
inline constexpr const char* kMyDeviceCapabilitiesName = "MyDeviceCapabilities";

// Private capability indexes; any other answers -1.
inline constexpr std::uint16_t kCapPapers = 257;        // 138-byte entries
inline constexpr std::uint16_t kCap268 = 268;           // 92 << 16 | 3600 x Y factor
inline constexpr std::uint16_t kCapSignature = 269;     // 0x369120F3
inline constexpr std::uint16_t kCapLengthPresets = 270; // two 103-byte entries
inline constexpr std::uint16_t kCap271 = 271;           // 3
inline constexpr std::uint16_t kCap273 = 273;           // 250 x Y factor << 16 | 120
inline constexpr std::uint16_t kCap274 = 274;           // 0
inline constexpr std::uint16_t kCap275 = 275;           // 0
inline constexpr std::uint16_t kCap276 = 276;           // 4
inline constexpr std::uint16_t kCapModelCodes = 278;    // series | model << 8
inline constexpr std::uint16_t kCapClipAreas = 279;     // 20-byte entries

inline constexpr std::size_t kPaperEntrySize = 138;
inline constexpr std::size_t kClipEntrySize = 20;
inline constexpr std::size_t kLengthPresetSize = 103;
inline constexpr std::size_t kLengthPresetCount = 2;

}  // namespace klm::driverinfo
