// The paper-data library ("\3\KLM71i6.dll") as KLM71ui uses it: loaded at
// the first read and kept loaded while KLM71ui is, instead of loaded and
// unloaded around every read.
#pragma once

#include "platform/result.h"

namespace klm::platform {
struct Module;
}

namespace klm::driver {

// The library of the current driver folder; valid until
// ReleasePaperDataLibrary or the driver folder moves (another machine root).
// The loader's error when it cannot be loaded.
Result<platform::Module*> PaperDataLibrary();

// Drops the kept library (KLM71ui's detach).
void ReleasePaperDataLibrary();

}  // namespace klm::driver
