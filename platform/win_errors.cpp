/*
 * Holds the last error code and its optional message per thread; setting a code without text
 * clears the text, so an older message never pairs with a newer code.
 */
#include "platform/win_errors.h"

#include "platform/last_error_text.h"

namespace klm {

namespace {
thread_local std::uint32_t t_last_error = ERROR_SUCCESS;
thread_local std::string t_last_error_text;
}  // namespace

std::uint32_t GetLastError() { return t_last_error; }
void SetLastError(std::uint32_t code) {
  t_last_error = code;
  t_last_error_text.clear();
}
void SetLastError(std::uint32_t code, std::string text) {
  t_last_error = code;
  t_last_error_text = std::move(text);
}
std::string GetLastErrorText() { return t_last_error_text; }

}  // namespace klm
