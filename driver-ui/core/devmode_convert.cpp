/*
 * Serves the spooler's DEVMODE conversion call and reports failures through the last-error slot.
 * ConvertDevmode first checks the size pointer and the output. A plain conversion copies the input
 * into the shape declared by the output's own header through CopyDevmode. A driver default opens
 * the named printer and fills the output from InitDevmode with the printer's shared catalogue.
 * Size queries and too-small buffers get the full driver DEVMODE size.
 */
#include "driver-ui/core/devmode_convert.h"

#include <cstring>
#include <span>
#include <string>

#include "driver-ui/core/devmode_copy.h"
#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/paper_catalogue.h"
#include "driver-ui/core/shared_catalogue.h"
#include "platform/codepage.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

// A foreign DEVMODE as far as its own header reaches.
std::span<const std::uint8_t> ForeignDevmode(const void* devmode) {
  if (devmode == nullptr) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(devmode);
  const auto header = ReadDevmodeHeader(std::span(bytes, kDevmodeHeaderSize));
  // Never below the header size, so CopyDevmode can always read a header from the span.
  const std::size_t size = std::max<std::size_t>(kDevmodeHeaderSize,
                                                 std::size_t{header->size} + header->driver_extra);
  return std::span(bytes, size);
}

int DriverDefault(const char16_t* printer_name, std::uint8_t* output) {
  if (printer_name == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  auto opened = platform::OpenPrinter(platform::Utf16ToUtf8(printer_name));
  if (!opened) {
    SetLastError(opened.error().code);
    return 0;
  }
  // Owns the opened handle for the rest of the call, across every return below.
  platform::ScopedPrinter printer(*opened);
  auto info = platform::GetPrinter(printer.get());
  if (!info) {
    SetLastError(info.error().code);
    return 0;
  }
  auto catalogue = SharedCatalogue(printer.get());
  // An empty catalogue is used when none could be obtained, so InitDevmode still runs.
  static const PaperCatalogue kNone;
  Devmode dm;
  InitDevmode(dm, platform::Utf8ToUtf16(info->driver), catalogue ? (*catalogue)->catalogue : kNone,
              ReadInitInputs());
  // The output is filled even when the catalogue failed; the call then still returns 0 with the
  // catalogue's error. ConvertDevmode has already checked that kDriverDevmodeSize bytes fit.
  std::memcpy(output, &dm, kDriverDevmodeSize);
  if (!catalogue) {
    SetLastError(catalogue.error().code);
    return 0;
  }
  return 1;
}

}  // namespace

int ConvertDevmode(const char16_t* printer_name, const void* input, void* output,
                   std::int32_t* size, std::uint32_t mode) {
  auto* out = static_cast<std::uint8_t*>(output);
  // Only these two modes produce a full driver DEVMODE and have a fixed size to report.
  const bool needs_full = mode == CDM_CONVERT351 || mode == CDM_DRIVER_DEFAULT;
  if (size == nullptr) {
    // With neither size nor output the call fails as a size query would.
    SetLastError(out == nullptr ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (out == nullptr) {
    // Without an output the call is a size query: say what is needed.
    if (needs_full) *size = static_cast<std::int32_t>(kDriverDevmodeSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (mode == CDM_CONVERT) {
    // A negative size counts as no room at all.
    const std::size_t available = *size > 0 ? static_cast<std::size_t>(*size) : 0;
    if (available < kDevmodeHeaderSize || input == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The output's own header decides the target shape, so the output must already carry one; e.g.
    // a 188+276-byte output needs at least 464 bytes of room.
    const auto header = ReadDevmodeHeader(std::span<const std::uint8_t>(out, kDevmodeHeaderSize));
    const std::size_t wanted = std::size_t{header->size} + header->driver_extra;
    if (wanted > available || CopyDevmode(ForeignDevmode(input), std::span(out, wanted)) < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    *size = static_cast<std::int32_t>(wanted);
    return 1;
  }
  // Any other mode fails without setting an error code.
  if (!needs_full) return 0;
  if (*size < static_cast<std::int32_t>(kDriverDevmodeSize)) {
    *size = static_cast<std::int32_t>(kDriverDevmodeSize);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  *size = static_cast<std::int32_t>(kDriverDevmodeSize);
  // The old conversion fails here with size set and no error code.
  if (mode == CDM_CONVERT351) return 0;
  return DriverDefault(printer_name, out);
}

}  // namespace klm::driver
