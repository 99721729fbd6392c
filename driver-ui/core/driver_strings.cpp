/*
 * Loads the resource library only to learn its path, frees it, then opens that path as a localized
 * library and reads the string.
 */
#include "driver-ui/core/driver_strings.h"

#include "driver-ui/core/driver_files.h"
#include "platform/module.h"
#include "resources/resource_library.h"

namespace klm::driver {

std::optional<std::u16string> LoadDriverString(std::uint32_t id) {
  auto module = LoadResourceLibrary();
  if (!module) return std::nullopt;
  const auto path = platform::ModulePath(*module);
  (void)platform::FreeModule(*module);
  auto library = res::ResourceLibrary::OpenLocalized(path);
  if (!library) return std::nullopt;
  return library->LoadStringUtf16(id);
}

}  // namespace klm::driver
