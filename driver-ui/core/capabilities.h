// Device capabilities: what applications and the spooler ask the driver
// about its papers, extents and settings, and the paper list the property
// sheets show. Constant answers come at once; the others are taken from a
// throw-away DEVMODE built on the shared catalogue (shared_catalogue.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/interface/klm71ui_exports.h"
#include "driver-ui/core/paper_catalogue.h"
#include "driver-ui/core/user_formats.h"

namespace klm::platform {
struct PrinterHandle;
}

namespace klm::driver {

struct InitInputs;

// The capability indexes (DC_*), the name slots and kCapabilityFailed are
// in klm71ui_exports.h.
inline constexpr std::uint16_t kBinFormSource = 15;   // DMBIN_FORMSOURCE
inline constexpr std::size_t kMediaNameChars = 32;   // a ready paper's name with its terminator

// Where ListPapers writes; each span may be empty (nothing written there)
// and receives at most what it holds: names kPaperNameChars per paper, one
// id per paper, a width and a length (0.1 mm) per paper.
struct PaperListOut {
  std::span<char16_t> names;
  std::span<std::uint16_t> ids;
  std::span<std::int32_t> sizes;
  // The ANSI code page of the user formats' names; 0 asks the locale.
  std::uint32_t code_page = 0;
};

// The papers of the DEVMODE's paper group (group 0 without a DEVMODE): its
// catalogue entries, the custom size, then the group's user formats (ids
// 317 on). Answers how many there are. Every listed item gets a name, an id
// and a size pair; a value that cannot be known is 0. A user format's length
// is cut to whole 0.1 mm.
int ListPapers(const PaperCatalogue& catalogue, std::span<const UserFormat> user_formats,
               const Devmode* devmode, const PaperListOut& out);

// The answer of DrvDeviceCapabilities. `output` (or nullptr) is the caller's
// buffer, as large as the platform implies for `index` and the count a call
// without buffer answered; it is untouched on failure (-1).
std::int32_t DeviceCapabilities(const platform::PrinterHandle* printer, std::u16string_view device_name,
                                std::uint16_t index, void* output,
                                std::span<const std::uint8_t> devmode);

// The DEVMODE a capability query answers from: the driver default with the
// printer's default DEVMODE and then `devmode` (if any) merged into it.
Devmode BuildQueryDevmode(const platform::PrinterHandle* printer, std::u16string_view device_name,
                          const PaperCatalogue& catalogue, const InitInputs& inputs,
                          std::span<const std::uint8_t> devmode);

}  // namespace klm::driver
