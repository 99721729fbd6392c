// The platform's public DEVMODE, printer view of its unions, in its two
// forms: wide names (220 bytes, what the driver stores and applications hand
// it) and ANSI names (156 bytes, what 32-bit callers of KLM71F pass). The
// fields sit at their natural alignment, so neither form needs packing; the
// offsets are checked here and, field by field, beside each form's users.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klm::platform {

template <typename Char>
struct BasicDevmodePublic {
  Char dmDeviceName[32];
  std::uint16_t dmSpecVersion;
  std::uint16_t dmDriverVersion;
  std::uint16_t dmSize;
  std::uint16_t dmDriverExtra;
  std::uint32_t dmFields;
  std::int16_t dmOrientation;
  std::int16_t dmPaperSize;
  std::int16_t dmPaperLength;  // 0.1 mm
  std::int16_t dmPaperWidth;   // 0.1 mm
  std::int16_t dmScale;
  std::int16_t dmCopies;
  std::int16_t dmDefaultSource;
  std::int16_t dmPrintQuality;  // the X resolution in dpi
  std::int16_t dmColor;
  std::int16_t dmDuplex;
  std::int16_t dmYResolution;
  std::int16_t dmTTOption;
  std::int16_t dmCollate;
  Char dmFormName[32];
  std::uint16_t dmLogPixels;
  std::uint32_t dmBitsPerPel;
  std::uint32_t dmPelsWidth;
  std::uint32_t dmPelsHeight;
  std::uint32_t dmNup;  // dmDisplayFlags in the display view
  std::uint32_t dmDisplayFrequency;
  std::uint32_t dmICMMethod;
  std::uint32_t dmICMIntent;
  std::uint32_t dmMediaType;
  std::uint32_t dmDitherType;
  std::uint32_t dmReserved1;
  std::uint32_t dmReserved2;
  std::uint32_t dmPanningWidth;
  std::uint32_t dmPanningHeight;
};

using DevmodePublicW = BasicDevmodePublic<char16_t>;
using DevmodePublicA = BasicDevmodePublic<char>;

static_assert(sizeof(DevmodePublicW) == 220);
static_assert(offsetof(DevmodePublicW, dmFormName) == 102 && offsetof(DevmodePublicW, dmPanningHeight) == 216);
static_assert(sizeof(DevmodePublicA) == 156);
static_assert(offsetof(DevmodePublicA, dmPrintQuality) == 58 && offsetof(DevmodePublicA, dmYResolution) == 64);
static_assert(offsetof(DevmodePublicA, dmFormName) == 70 && offsetof(DevmodePublicA, dmPanningHeight) == 152);

}  // namespace klm::platform
