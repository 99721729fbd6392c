// libcups, loaded by the commands that use it (cups ppd, cups options, cups add) rather
// than bound at every start of klm71: binding it and the thirty-odd libraries
// it needs (TLS, Kerberos, DNS-SD) took longer than most commands' own work.
#pragma once

#include <cups/cups.h>

#include "platform/result.h"

namespace klm::cli {

struct CupsLibrary {
  decltype(&cupsParseOptions) parse_options = nullptr;
  decltype(&cupsFreeOptions) free_options = nullptr;
  decltype(&pwgMediaForSize) media_for_size = nullptr;
  decltype(&pwgMediaForPWG) media_for_pwg = nullptr;
  decltype(&pwgMediaForLegacy) media_for_legacy = nullptr;
  decltype(&pwgMediaForPPD) media_for_ppd = nullptr;
  decltype(&cupsSetServer) set_server = nullptr;
  decltype(&cupsGetNamedDest) get_named_dest = nullptr;
  decltype(&cupsGetOption) get_option = nullptr;
  decltype(&cupsFreeDests) free_dests = nullptr;
};

// Every entry set, or ERROR_MOD_NOT_FOUND naming libcups.so.2. Loaded once.
Result<const CupsLibrary*> LoadCupsLibrary();

}  // namespace klm::cli
