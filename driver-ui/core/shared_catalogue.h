// The paper catalogue the queries answer from (capabilities, the print
// query, DEVMODE conversion): read once and kept in memory, shared
// read-only by every thread, for as long as the compiled files it was read
// from keep their identity (device, inode, size, modification and change
// time to the nanosecond). A file replaced by rename (a new inode) or
// rewritten is seen by the very next call; files changed within the last
// moment (platform::FileIdentity::settled) are read on every call until
// their times can tell a further change.
#pragma once

#include <memory>
#include <string_view>

#include "driver-ui/core/paper_catalogue.h"
#include "platform/result.h"

namespace klm::platform {
struct PrinterHandle;
}

namespace klm::driver {

// The catalogue of `data_file` (a DRIVER_INFO_2 data file: '\' or '/',
// relative to the driver's folder "3") as its files are now. Errors as
// ReadCatalogue gives them; a failed read is not kept, so a damaged file is
// reported on every call until it is replaced.
Result<std::shared_ptr<const StandaloneCatalogue>> SharedCatalogue(std::string_view data_file);

// The catalogue of the printer's driver.
Result<std::shared_ptr<const StandaloneCatalogue>> SharedCatalogue(const platform::PrinterHandle* printer);

// Forgets every kept catalogue (KLM71ui's detach).
void ReleaseSharedCatalogues();

}  // namespace klm::driver
