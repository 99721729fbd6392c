/*
 * Loads libcups at run time and hands out one table of its entry points, resolved with dlsym on
 * the first call; every later call returns that same table, or the same error if the library or
 * any symbol was missing.
 */
#include "tools/klm71/cups_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "platform/win_errors.h"

namespace klm::cli {

Result<const CupsLibrary*> LoadCupsLibrary() {
  // A function-local static runs the loader once, so a failed load is remembered and dlopen is not
  // retried.
  static const CupsLibrary* const loaded = []() -> const CupsLibrary* {
    void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static CupsLibrary cups;
    auto get = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
      return entry != nullptr;
    };
    // && stops at the first missing symbol, and any miss returns nullptr, so callers never get a
    // partly filled table.
    const bool all = get(cups.parse_options, "cupsParseOptions") && get(cups.free_options, "cupsFreeOptions") &&
                     get(cups.media_for_size, "pwgMediaForSize") && get(cups.media_for_pwg, "pwgMediaForPWG") &&
                     get(cups.media_for_legacy, "pwgMediaForLegacy") && get(cups.media_for_ppd, "pwgMediaForPPD") &&
                     get(cups.set_server, "cupsSetServer") && get(cups.get_named_dest, "cupsGetNamedDest") &&
                     get(cups.get_option, "cupsGetOption") && get(cups.free_dests, "cupsFreeDests");
    return all ? &cups : nullptr;
  }();
  if (!loaded)
    return MakeError(ERROR_MOD_NOT_FOUND, "libcups (libcups.so.2, Debian package libcups2) cannot be loaded");
  return loaded;
}

}  // namespace klm::cli
