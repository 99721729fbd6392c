// Commands that open the driver's property sheets (properties, preferences)
// hand a script and a screenshot folder to the sheet service, which reads
// them where it runs, inside the driver's call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace klm::cli {

// Sets up the sheet service for `script` (empty: a person plays the user)
// and `screenshots` (Qt offscreen); --screenshots alone is refused.
Status PlaySheetsFrom(const std::string& script, const std::string& screenshots);

// Why `what` (a sheet the driver was asked to show) failed with `answer`:
// the reason the sheet service or the driver left with the last error (a
// script's failing line, a missing file), else the answer itself.
Error SheetFailure(const std::string& what, std::int32_t answer, const std::string& script);

// Fail() for a command that opens windows for a person: on a display the
// failure is shown in a message box as well, since whoever started the
// window from a launcher never sees standard error. Exit code 1.
int FailOnDisplay(const Error& error);

}  // namespace klm::cli
