// Runs the built klm71 program (KLM71_BUILD_BIN) with arguments, as a user
// would, and captures its exit status and output.
#pragma once

#include <string>

#include "platform/testing/run_program.h"

namespace klm::testing {

// `with_errors`: standard error is captured too (for the messages people see).
inline Outcome Klm71(const std::string& args, bool with_errors = true) {
  return RunBuilt("klm71", args, with_errors);
}

}  // namespace klm::testing
