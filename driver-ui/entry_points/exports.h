// Marks the entry points KLM71ui exports; everything else stays hidden. Each
// export is declared in klm71ui_exports.h, which every file that defines one
// sees through this header: a definition whose signature differs from its
// declaration fails to build, and the library's -Werror=missing-declarations
// refuses an export that has none.
#pragma once

#include "driver-ui/interface/klm71ui_exports.h"
