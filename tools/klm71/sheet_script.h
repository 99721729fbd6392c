// Commands that open the driver's property sheets (properties, preferences)
// hand a script and a screenshot folder to the sheet service, which reads
// them where it runs, inside the driver's call.
#pragma once

#include <string>

#include "platform/result.h"

namespace klm::cli {

// Sets up the sheet service for `script` (empty: a person plays the user)
// and `screenshots` (Qt offscreen); --screenshots alone is refused.
Status PlaySheetsFrom(const std::string& script, const std::string& screenshots);

}  // namespace klm::cli
