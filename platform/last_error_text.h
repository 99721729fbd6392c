// A person's reading of the last error (win_errors.h), for callers that hear
// only a number across an interface: the sheet service names the script line
// that failed, the driver the file it lacks. Per thread, as the code is.
#pragma once

#include <cstdint>
#include <string>

namespace klm {

// Sets the last error and its text; SetLastError(code) alone clears the text.
void SetLastError(std::uint32_t code, std::string text);
// The text set with the last error; empty when none was.
std::string GetLastErrorText();

}  // namespace klm
