// The spooler's own library ("spoolss.dll" in the system directory), as a
// driver reaches it from a printer event: dropping the client's identity for
// the spooler's and taking it back. The library (tools/spoolss) defines
// these declarations and the driver loads them by name through the types
// below, so both sides are checked against this one header.
#pragma once

#include "platform/export.h"

namespace klm::platform::spooler_library {

inline constexpr const char* kFile = "spoolss.dll";

using RevertToPrinterSelfFn = void* (*)();
using ImpersonatePrinterClientFn = int (*)(void* token);
using KlmSpoolerIsSelfFn = int (*)();

inline constexpr const char* kRevertToPrinterSelf = "RevertToPrinterSelf";
inline constexpr const char* kImpersonatePrinterClient = "ImpersonatePrinterClient";
inline constexpr const char* kKlmSpoolerIsSelf = "KlmSpoolerIsSelf";

}  // namespace klm::platform::spooler_library

// A token for the client's identity, to be handed to ImpersonatePrinterClient,
// or null when the thread already runs as the spooler.
KLM71_EXPORT void* RevertToPrinterSelf();
// Takes the client's identity back; 0 for a token this thread was not given.
// (A spooler may lack it; callers look it up and cope without.)
KLM71_EXPORT int ImpersonatePrinterClient(void* token);
// For tests: 1 while the calling thread runs as the spooler.
KLM71_EXPORT int KlmSpoolerIsSelf();
